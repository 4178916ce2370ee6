// domain-idp create, update, delete, enable and disable: the requests sent,
// the client-secret file rule and the order of local checks.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/domain_idp/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using idptest::bindingJson;
using idptest::kBindingId;
using idptest::kBindingPath;
using idptest::kCanaryRef;
using idptest::kDomainId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Covers the domain-idp verbs that change a binding, plus the list filter, by pinning the exact
// requests sent, the masked output and the errors raised before sending. Two builders work as a
// pair: one yields a full create command line, the other the body it should produce, and the tests
// vary one part of each. Most tests collect rows for the testkit runner; those on redirects, pipes
// and devices use runCli with a server of their own. The successful verbs that print a binding
// expect this one row, with the reference masked.
const std::string kMaskedRow =
    "ID                                    DOMAIN                                CLIENT_ID   ISSUER               "
    "JIT_POLICY  STATUS  CLIENT_SECRET_REF\n"
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  ondrik-cli  https://idp.example  "
    "allow       active  ***\n";

// create with every required flag; the secret flag and `extra` appended.
std::vector<std::string> createArgs(const std::string& secret, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"domain-idp",  "create",   "--domain-id", "{" + std::string(kDomainId) + "}",
                                "--client-id", "cli",      "--issuer",    "not checked",
                                "--discovery-url", "ftp://x", "--jit-policy", " ALLOW ",
                                "--client-secret", secret};
  // Because extra comes last, a test can repeat a flag to override its value: a second
  // --jit-policy takes the place of " ALLOW ".
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The create body: `mappings` (the claim_mappings value) when not empty,
// then the fixed keys, then `lists`.
std::string createBody(std::string_view ref, std::string_view lists = "", std::string_view mappings = "") {
  // The three opening braces are a literal brace followed by a placeholder. Mappings bring their
  // own trailing comma and lists must start with one, so leaving either out still gives valid
  // JSON. This order also keeps the keys alphabetical, which matters as the body is compared as
  // text.
  return fmt::format(
      R"({{{}"client_id":"cli","client_secret_ref":"{}","discovery_url":"ftp://x","domain_id":"{}",)"
      R"("issuer":"not checked","jit_policy":"allow"{}}})",
      mappings.empty() ? "" : fmt::format(R"("claim_mappings":{},)", mappings), ref, kDomainId, lists);
}

TEST(DomainIDPCreate, SendsTheSecretFileAndOnlyTheListsGiven) {
  testkit::TempDir dir;
  // Trailing white space goes, leading white space stays.
  const std::string file = dir.write("ref", "  " + std::string(kCanaryRef) + " \t\r\n");
  // What should remain of the file: the two leading spaces stay, and the space, tab, carriage
  // return and newline at the end go.
  const std::string ref = "  " + std::string(kCanaryRef);
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  // Repeating a list flag adds to it and a comma splits one value, so urn:acr:mfa and silver end
  // up in one array and pwd,otp becomes two entries. With no list flags the keys are missing
  // altogether, not sent as empty arrays.
  const Case cases[] = {
      {"no lists", {}, createBody(ref)},
      {"lists",
       {"--required-acr", "urn:acr:mfa", "--required-amr", "pwd,otp", "--required-acr", "silver"},
       createBody(ref, R"(,"required_acr":["urn:acr:mfa","silver"],"required_amr":["pwd","otp"])")},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = createArgs("@" + file, c.extra),
                    .answers = {{"POST", "/v1/admin/idp", json(201, bindingJson(kCanaryRef))}},
                    .out = kMaskedRow,
                    .sent = {{.method = "POST", .path = "/v1/admin/idp", .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPCreate, ClaimMappings) {
  testkit::TempDir dir;
  // The newline is trimmed, which is why the expected bodies carry a bare "r" as the reference.
  const std::string file = dir.write("ref", "r\n");
  struct Case {
    std::vector<std::string> flags;
    std::string mappings;  // the claim_mappings value sent
  };
  // In email=mail=primary the first equals sign ends the claim, so the value keeps the second:
  // "mail=primary". In the last row roles is replaced by teams, and email comes before groups in
  // the body even though it was given later.
  const Case cases[] = {
      // Split at the first "=", nothing trimmed.
      {{"--claim-mapping", "email=mail=primary"}, R"({"email":"mail=primary"})"},
      {{"--claim-mapping", " sub = oid "}, R"({" sub ":" oid "})"},
      // A later claim replaces an earlier one; one occurrence may hold two pairs.
      {{"--claim-mapping", "groups=roles", "--claim-mapping", "groups=teams,email=upn"},
       R"({"email":"upn","groups":"teams"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The last flag value serves as the row's name, since these cases have no name of their own.
    rows.push_back({.name = c.flags.back(),
                    .args = createArgs("@" + file, c.flags),
                    .answers = {{"POST", "/v1/admin/idp", json(201, bindingJson("r"))}},
                    .out = kMaskedRow,
                    .sent = {{.method = "POST", .path = "/v1/admin/idp", .body = createBody("r", "", c.mappings)}}});
  }
  testkit::expectRuns(rows);
}

// The body carries the secret: a redirect to another origin (port, host or
// scheme) is refused before anything goes there; one within the origin is
// followed with the body.
TEST(DomainIDPCreate, TheSecretFollowsNoRedirectToAnotherOrigin) {
  testkit::TempDir dir;
  const std::string file = dir.write("ref", std::string(kCanaryRef));
  // Stands in for the foreign origin; it is given no answers, and the test later checks that
  // nothing reached it.
  FakeControlPlane elsewhere;
  FakeControlPlane api;  // started last: the run's server
  // Builds an empty answer that has just a Location header. The codes used, 307 and 308, tell a
  // client to repeat the same method and body, which is how the secret would travel on.
  auto redirect = [](int code, const std::string& location) {
    auto a = testkit::empty(code);
    a.headers = {{"Location", location}};
    return a;
  };
  const std::string port = std::to_string(api.port());
  struct Case {
    const char* name;
    int code;
    std::string location;
  };
  // Each location differs from the server's own URL in one part of the origin. The localhost row
  // keeps the port and scheme, so comparing resolved addresses instead of host names would miss
  // it. The https row keeps the host and port and changes only the scheme.
  const Case cases[] = {
      {"another port", 307, elsewhere.url() + "/v1/admin/idp"},
      {"another host", 308, "http://localhost:" + port + "/v1/admin/idp"},
      {"another scheme", 307, "https://127.0.0.1:" + port + "/v1/admin/idp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api.on("POST", "/v1/admin/idp", redirect(c.code, c.location));
    auto res = runCli(api, createArgs("@" + file));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    // The message names the refused target and the redirect code, so it is built from the case.
    EXPECT_EQ(res.err, "ondrik: domain-idp create: post: Post \"" + c.location +
                           "\": refusing to send the request body to another origin on a " +
                           std::to_string(c.code) + " redirect\n");
    // One request means that the original POST went out and no second one followed to this server.
    // The call must also empty the record, or the count would grow with each case.
    EXPECT_EQ(api.takeRequests().size(), 1u);
  }
  // Checked once after the loop, because the server object is shared by the cases and should have
  // seen nothing in any of them.
  EXPECT_TRUE(elsewhere.requests().empty());

  // Two answers are set for the same route: the first sends the client back to the same URL and
  // the second accepts. Both recorded requests must carry the full body, so following a redirect
  // within the origin may not drop it.
  api.on("POST", "/v1/admin/idp", redirect(307, api.url() + "/v1/admin/idp"));
  api.on("POST", "/v1/admin/idp", json(201, bindingJson(kCanaryRef)));
  auto res = runCli(api, createArgs("@" + file));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kMaskedRow);
  const auto sent = api.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& q : sent) EXPECT_EQ(q.body, createBody(kCanaryRef));
}

// A pipe holding the text, read end open as /proc/self/fd/N.
class Pipe {
 public:
  // The text is written before anything reads, so it must fit in the pipe's buffer or the write
  // would block for good. Closing the write end afterwards is what lets the reader reach the end
  // of the file.
  explicit Pipe(std::string_view text) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds_[1]);
  }
  // Closes the read end that path() names, so the object has to outlive the command that opens it.
  ~Pipe() { ::close(fds_[0]); }
  // The name is resolved for the process that opens it, so it works only where this descriptor is
  // open under the same number.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
};

TEST(DomainIDPCreate, TheSecretIsReadFromAPipe) {
  // The added newline shows that trailing white space is trimmed for a pipe just as for a regular
  // file.
  Pipe pipe(std::string(kCanaryRef) + "\n");
  FakeControlPlane api;
  api.on("POST", "/v1/admin/idp", json(201, bindingJson(kCanaryRef)));
  auto res = runCli(api, createArgs("@" + pipe.path()));
  EXPECT_EQ(res.status, 0) << res.err;
  auto reqs = api.requests("POST", "/v1/admin/idp");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, createBody(kCanaryRef));
  // The server's answer contains the reference as well, so this guards against printing it from
  // either the input or the response.
  EXPECT_EQ(res.out.find(kCanaryRef), std::string::npos);
}

// Local faults in their order (the Domain first, then the secret, then the
// policy and the mappings); none sends anything, none quotes a secret.
TEST(DomainIDPCreate, LocalFaultsComeBeforeAnyRequest) {
  testkit::TempDir dir;
  const std::string good = dir.write("good", std::string(kCanaryRef));
  // Holds nothing but white space, so trimming leaves an empty secret, which is refused as an
  // empty file.
  const std::string blank = dir.write("blank", " \t\r\n\r\n");
  const std::string missing = dir.file("missing");
  // Shared by the cases where the flag has no usable @path: a bare value, an empty one and a lone
  // @. The line never repeats the value, since that could be the secret itself.
  const std::string literal = "ondrik: --client-secret must be @<path>; reading secrets from argv is forbidden\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Index 3 is the value after --domain-id in the list that createArgs builds; the secret file
  // stays valid, so only the domain is wrong.
  auto withDomain = [&](std::string domain) {
    auto a = createArgs("@" + good);
    a[3] = std::move(domain);
    return a;
  };
  // Misusing the secret flag gives status 2, and the other faults give 1. The policy is quoted
  // back as typed, trailing space included, although valid values are trimmed first. A reference
  // typed after @ is taken for a path and fails to open, and the message leaves that path out.
  const Case cases[] = {
      {"literal", createArgs(std::string(kCanaryRef)), 2, literal},
      {"empty value", createArgs(""), 2, literal},
      {"@ alone", createArgs("@"), 2, literal},
      {"the Domain first", withDomain("nope"), 1, testkit::badUuidLine("--domain-id", "nope")},
      // The file's name is the flag's text: never echoed.
      {"blank file", createArgs("@" + blank), 1, "ondrik: --client-secret: file is empty\n"},
      {"missing file", createArgs("@" + missing), 1, "ondrik: --client-secret: open: no such file or directory\n"},
      {"directory", createArgs("@" + dir.path()), 1, "ondrik: --client-secret: read: is a directory\n"},
      {"a reference typed after @", createArgs("@" + std::string(kCanaryRef)), 1,
       "ondrik: --client-secret: open: no such file or directory\n"},
      {"policy after the secret", createArgs("@" + good, {"--jit-policy", "Maybe "}), 1,
       "ondrik: --jit-policy: \"Maybe \" is not a valid policy (want allow|deny)\n"},
      {"mapping without =", createArgs("@" + good, {"--claim-mapping", "email"}), 1,
       "ondrik: --claim-mapping: \"email\" must be of the form korvane_claim=idp_claim\n"},
      {"mapping without a platform claim", createArgs("@" + good, {"--claim-mapping", "=mail"}), 1,
       "ondrik: --claim-mapping: \"=mail\" must be of the form korvane_claim=idp_claim\n"},
      {"mapping without an IdP claim", createArgs("@" + good, {"--claim-mapping", "email="}), 1,
       "ondrik: --claim-mapping: \"email=\" must be of the form korvane_claim=idp_claim\n"},
  };
  // Each line is given whole, and none holds the reference.
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Guards the table itself: the expected lines are compared in full, so one that held the
    // reference would make a leak pass.
    ASSERT_EQ(c.err.find(kCanaryRef), std::string::npos) << c.name;
    rows.push_back({.name = c.name, .args = c.args, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPCreate, ADeviceIsRefusedAtOnce) {
  // The device never reports an end of file, so a command that simply read it would not stop by
  // itself. Pipes are accepted in the test above, so the refusal has to tell the two kinds of file
  // apart.
  FakeControlPlane api;
  // The refusal, not a read to the flag's cap.
  auto res = runCli(api, createArgs("@/dev/zero"));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: --client-secret: read: not a regular file\n");
  EXPECT_TRUE(api.requests().empty());
}

TEST(DomainIDPUpdate, SendsOnlyTheFlagsGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // Each kind of field has its own way of being emptied: a list becomes null, a mapping becomes an
  // empty object and the URL an empty string. The policy is normalised as on create, so a tab
  // followed by DENY is sent as deny. The last row gives its flags out of order to show that the
  // body's keys are still sorted.
  const Case cases[] = {
      // An emptied list clears the server's list; an emptied mapping sends {}.
      {{"--required-acr", ""}, R"({"required_acr":null})"},
      {{"--required-amr", ""}, R"({"required_amr":null})"},
      {{"--claim-mapping", ""}, R"({"claim_mappings":{}})"},
      {{"--discovery-url", "", "--jit-policy", "\tDENY"}, R"({"discovery_url":"","jit_policy":"deny"})"},
      {{"--required-amr", "pwd", "--required-acr", "a,b", "--claim-mapping", "sub=oid"},
       R"({"claim_mappings":{"sub":"oid"},"required_acr":["a","b"],"required_amr":["pwd"]})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The id carries a urn:uuid: prefix while the path answered on is built from the bare id, so
    // the prefix has to be removed before the URL is made.
    std::vector<std::string> args{"domain-idp", "update", "--id", "urn:uuid:" + std::string(kBindingId)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    rows.push_back({.name = c.body,
                    .args = args,
                    .answers = {{"PATCH", kBindingPath, json(200, bindingJson(kCanaryRef))}},
                    .out = kMaskedRow,
                    .sent = {{.method = "PATCH", .path = kBindingPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPUpdate, LocalFaultsComeBeforeAnyRequest) {
  const std::string id(kBindingId);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Rows with two faults fix the order of the checks. A bad id wins over having no field flag and
  // over a bad policy, and a bad policy wins over a bad mapping. Having nothing to update is the
  // only fault here with status 2.
  const Case cases[] = {
      {{"--id", id}, 2,
       "ondrik: domain-idp update: at least one of --jit-policy, --discovery-url, --required-acr, --required-amr, "
       "--claim-mapping must be set\n"},
      {{"--id", "x"}, 1, testkit::badUuidLine("--id", "x")},
      {{"--id", "x", "--jit-policy", "bad"}, 1, testkit::badUuidLine("--id", "x")},
      {{"--id", id, "--jit-policy", "bad", "--claim-mapping", "x"}, 1,
       "ondrik: --jit-policy: \"bad\" is not a valid policy (want allow|deny)\n"},
      {{"--id", id, "--claim-mapping", "x"}, 1,
       "ondrik: --claim-mapping: \"x\" must be of the form korvane_claim=idp_claim\n"},
      {{"--jit-policy", "allow"}, 1, "ondrik: required flag(s) \"id\" not set\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"domain-idp", "update"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The expected error doubles as the row's name, so two rows that expect the same line also
    // share a name.
    rows.push_back({.name = c.err, .args = args, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPStatus, EnableAndDisableSendTheirFixedStatus) {
  struct Case {
    std::string verb;
    std::string body;
  };
  // Both verbs send a PATCH to the binding's /status path and differ only in the body. Disable
  // sends "deactivated", which is not the verb's own word.
  const Case cases[] = {{"enable", R"({"status":"active"})"}, {"disable", R"({"status":"deactivated"})"}};
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.verb,
                    .args = {"domain-idp", c.verb, "--id", std::string(kBindingId)},
                    .answers = {{"PATCH", kBindingPath + "/status", json(200, bindingJson(kCanaryRef))}},
                    .out = kMaskedRow,
                    .sent = {{.method = "PATCH", .path = kBindingPath + "/status", .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPDelete, SilentOn204WithoutYesAndOnlyA204IsSuccess) {
  // There is no --yes here or in the loop below: this delete goes ahead without confirmation.
  // These arguments serve the two failing rows.
  const std::vector<std::string> args{"domain-idp", "delete", "--id", std::string(kBindingId)};
  std::vector<testkit::RunCase> rows;
  // The output format must make no difference, because a 204 has no body to print.
  for (const std::string format : {"text", "json", "yaml"}) {
    rows.push_back({.name = "204 in " + format,
                    .args = {"domain-idp", "delete", "--output", format, "--id", std::string(kBindingId)},
                    .answers = {{"DELETE", kBindingPath, testkit::empty(204)}}});
  }
  // An empty 200 is reported as unexpected, while one with a body is reported as withheld, so the
  // wording depends on whether there was anything to hide.
  rows.push_back({.name = "an empty 200",
                  .args = args,
                  .answers = {{"DELETE", kBindingPath, json(200, "")}},
                  .status = 1,
                  .err = "ondrik: HTTP 200: unexpected response\n"});
  // The binding the server sent back is not quoted.
  rows.push_back({.name = "a binding under 200",
                  .args = args,
                  .answers = {{"DELETE", kBindingPath, json(200, bindingJson(kCanaryRef))}},
                  .status = 1,
                  .err = "ondrik: HTTP 200: response body withheld (it may carry a secret)\n"});
  testkit::expectRuns(rows);
}

TEST(DomainIDPList, TheDomainFilter) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  // An empty --domain-id counts as no filter and adds no query, where a malformed one is an error.
  // The last value has no dashes, yet the query must carry the dashed form.
  const Case cases[] = {
      {{}, ""},
      {{"--domain-id", ""}, ""},
      {{"--domain-id", "11111111222243338444555555555555"}, "domain_id=" + std::string(kDomainId)},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"domain-idp", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    rows.push_back({.name = "query \"" + c.query + "\"",
                    .args = args,
                    .answers = {{"GET", "/v1/admin/idp", json(200, "[]")}},
                    .out = "ID  DOMAIN  CLIENT_ID  ISSUER  JIT_POLICY  STATUS  CLIENT_SECRET_REF\n",
                    .sent = {{.method = "GET", .path = "/v1/admin/idp", .rawQuery = c.query}}});
  }
  // Added outside the loop because it expects a failure: the fault is reported under the flag's
  // name, with status 1.
  rows.push_back({.name = "a malformed domain",
                  .args = {"domain-idp", "list", "--domain-id", "nope"},
                  .status = 1,
                  .err = testkit::badUuidLine("--domain-id", "nope")});
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
