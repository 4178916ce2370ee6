// identity-tokens issue-service: the grant rules, secrets from @files, and
// where the secret and the access token may show.
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/identity_tokens/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using tokentest::kCanarySecret;
using tokentest::kCanaryToken;

// Checks how issue-service turns its flags and files into one POST, how it prints the token that
// comes back, and which faults stop it early. Most tests combine serviceArgs and tokenJson into
// rows for expectRuns; the last one calls runCli directly. Secrets given as "@path" are read from
// a TempDir while the command runs, so the directory object has to live until expectRuns returns.
const std::string kPath = "/v1/auth/service/token";
// The grant type has to be typed as this whole URN, and the expected bodies and messages repeat it
// unchanged.
const std::string kJWT = "urn:ietf:params:oauth:grant-type:jwt-bearer";

// `scope` is spliced in raw between two members, so it must be either empty or a complete member
// with its trailing comma, such as "scope":"read", or the document is no longer valid JSON.
std::string tokenJson(std::string_view scope) {
  return fmt::format(R"({{"access_token":"{}","expires_in":3600,{}"token_type":"Bearer"}})", kCanaryToken, scope);
}

// The client id is always included, so a case that needs a different one has to write out its
// whole argument list.
std::vector<std::string> serviceArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"identity-tokens", "issue-service", "--client-id", "svc-1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The body carries only the secret that belongs to the grant, and its keys are in alphabetical
// order. The grant type is trimmed on both sides, as the padded first case shows.
TEST(IdentityTokensIssueService, SendsTheGrantAndItsOneSecret) {
  testkit::TempDir dir;
  // The newline at the end of the file must not be sent: the expected body is the same secret as
  // when it is typed on the command line.
  const std::string secretFile = dir.write("secret", std::string(kCanarySecret) + "\n");
  // Only the end of a file's text is trimmed. The space and "\r\n" after the assertion go, but the
  // leading space stays in the expected body.
  const std::string assertionFile = dir.write("jwt", " eyJ.canary.sig \r\n");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {"secret on the command line",
       {"--grant-type", " client_credentials\t", "--client-secret", std::string(kCanarySecret)},
       R"({"client_id":"svc-1","client_secret":"canary-client-secret-4b7d","grant_type":"client_credentials"})"},
      {"secret from a file",
       {"--grant-type", "client_credentials", "--client-secret", "@" + secretFile, "--scope", "read write"},
       R"({"client_id":"svc-1","client_secret":"canary-client-secret-4b7d","grant_type":"client_credentials",)"
       R"("scope":"read write"})"},
      {"assertion from a file",
       {"--grant-type", kJWT, "--client-assertion", "@" + assertionFile},
       R"({"client_assertion":" eyJ.canary.sig","client_id":"svc-1","grant_type":")" + kJWT + R"("})"},
  };
  // The table shows the access token and never the secret.
  const std::string out =
      "TOKEN_TYPE  EXPIRES_IN  SCOPE  ACCESS_TOKEN\n"
      "Bearer      3600        -      kvn_prod_canary-plaintext-93c1\n";
  // Guards the expectation itself: if the table text ever contained the secret, the rows below
  // would demand a leak.
  ASSERT_EQ(out.find(kCanarySecret), std::string::npos);
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = serviceArgs(c.flags),
                    .answers = {{"POST", kPath, json(200, tokenJson(""))}},
                    .out = out,
                    .sent = {{.method = "POST", .path = kPath, .body = c.body}}});
  }
  // An empty client id or scope counts as not given and its key is left out. The arguments are
  // spelled out because serviceArgs would add "svc-1".
  rows.push_back({.name = "an empty client id is left out",
                  .args = {"identity-tokens", "issue-service", "--client-id", "", "--grant-type", kJWT,
                           "--client-assertion", "a.b.c", "--scope", ""},
                  .answers = {{"POST", kPath, json(200, tokenJson(""))}},
                  .out = out,
                  .sent = {{.method = "POST",
                            .path = kPath,
                            .body = R"({"client_assertion":"a.b.c","grant_type":")" + kJWT + R"("})"}}});
  testkit::expectRuns(rows);
}

TEST(IdentityTokensIssueService, PrintsTheAccessTokenInFull) {
  struct Case {
    std::string scope;
    std::string format;
    std::string out;
  };
  // A missing scope and an empty one both show as "-" in the table. JSON keeps expires_in a number
  // and prints the access token unmasked, as the table does.
  const Case cases[] = {
      {"", "text",
       "TOKEN_TYPE  EXPIRES_IN  SCOPE  ACCESS_TOKEN\n"
       "Bearer      3600        -      kvn_prod_canary-plaintext-93c1\n"},
      {R"("scope":"",)", "text",
       "TOKEN_TYPE  EXPIRES_IN  SCOPE  ACCESS_TOKEN\n"
       "Bearer      3600        -      kvn_prod_canary-plaintext-93c1\n"},
      {R"("scope":"read",)", "text",
       "TOKEN_TYPE  EXPIRES_IN  SCOPE  ACCESS_TOKEN\n"
       "Bearer      3600        read   kvn_prod_canary-plaintext-93c1\n"},
      {R"("scope":"read",)", "json",
       "{\n"
       "  \"access_token\": \"kvn_prod_canary-plaintext-93c1\",\n"
       "  \"expires_in\": 3600,\n"
       "  \"scope\": \"read\",\n"
       "  \"token_type\": \"Bearer\"\n"
       "}\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The raw scope member is part of the name because the three text rows would otherwise share
    // one.
    rows.push_back({.name = c.format + " with scope member " + c.scope,
                    .args = serviceArgs({"--grant-type", kJWT, "--client-assertion", "a", "--output", c.format}),
                    .answers = {{"POST", kPath, json(200, tokenJson(c.scope))}},
                    .out = c.out});
  }
  testkit::expectRuns(rows);
}

// The grant rules come before the files are read and before any request;
// no message quotes a secret.
TEST(IdentityTokensIssueService, LocalFaultsComeBeforeAnyRequest) {
  testkit::TempDir dir;
  // Trimming the trailing line breaks leaves nothing, so this file is reported as empty.
  const std::string blank = dir.write("blank", "\n\n");
  const std::string missing = dir.file("missing");
  // One byte more than the 65536-byte limit, so the smallest input that must be refused.
  const std::string large = dir.write("large", std::string(65537, 'a'));
  const std::string secret(kCanarySecret);
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string err;
  };
  // The grant rules look only at which flags were given. Passing both secrets fails for either
  // grant, and the file rows satisfy those rules so that they get as far as reading. /dev/zero
  // would never end, so it has to be refused for not being a regular file. A literal secret that
  // starts with "@" is taken as a file name, so its error must not repeat the name.
  const Case cases[] = {
      {"grant in capitals", {"--grant-type", "CLIENT_CREDENTIALS", "--client-secret", secret},
       "ondrik: --grant-type: \"CLIENT_CREDENTIALS\" is not a valid grant type (want "
       "client_credentials|urn:ietf:params:oauth:grant-type:jwt-bearer)\n"},
      {"both, whatever the grant", {"--grant-type", kJWT, "--client-secret", secret, "--client-assertion", secret},
       "ondrik: --client-secret and --client-assertion are mutually exclusive\n"},
      {"credentials with only an assertion", {"--grant-type", "client_credentials", "--client-assertion", secret},
       "ondrik: --client-secret is required for grant_type=client_credentials\n"},
      {"jwt-bearer with nothing", {"--grant-type", kJWT},
       "ondrik: --client-assertion is required for grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer\n"},
      // The flag's text after "@" is never echoed: it may be the secret.
      {"missing file, after the grant rules",
       {"--grant-type", "client_credentials", "--client-secret", "@" + missing},
       "ondrik: --client-secret: open: no such file or directory\n"},
      {"a literal secret starting with @", {"--grant-type", "client_credentials", "--client-secret", "@" + secret},
       "ondrik: --client-secret: open: no such file or directory\n"},
      {"blank file", {"--grant-type", kJWT, "--client-assertion", "@" + blank},
       "ondrik: --client-assertion: file is empty\n"},
      {"a device", {"--grant-type", "client_credentials", "--client-secret", "@/dev/zero"},
       "ondrik: --client-secret: read: not a regular file\n"},
      {"over the limit", {"--grant-type", kJWT, "--client-assertion", "@" + large},
       "ondrik: --client-assertion: read: input exceeds the 65536-byte limit\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Checks the table before it is used, so that no expected message can itself contain the
    // secret.
    ASSERT_EQ(c.err.find(kCanarySecret), std::string::npos) << c.name;
    rows.push_back({.name = c.name, .args = serviceArgs(c.flags), .status = 1, .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(IdentityTokensIssueService, FailuresNeverQuoteTheAccessToken) {
  FakeControlPlane api;
  // Success for this endpoint is 200. The 201 is refused although the document is complete, and
  // its body is withheld because it holds the access token.
  api.on("POST", kPath, json(201, tokenJson("")));
  // (The assertion sent is masked on the line wherever it stands as a word,
  // so it is not one of the line's own.)
  auto res = runCli(api, serviceArgs({"--grant-type", kJWT, "--client-assertion", "signed-assertion"}));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "ondrik: HTTP 201: response body withheld (it may carry a secret)\n");
}

}  // namespace
}  // namespace ondrik
