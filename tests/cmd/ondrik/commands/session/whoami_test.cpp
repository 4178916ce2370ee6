/*
 * Runs the whoami command against a fake control plane and checks what it prints, what it sends
 * and how it fails. The first tests answer with a scripted principal and compare the text, JSON
 * and YAML output exactly, along with the bearer token and the User-Agent header. The failure
 * tests cover error answers, an unexpected success status, a body of the wrong shape and a missing
 * token. The last test feeds oversized tokens from the environment and from a stored profile, both
 * of which must be refused without a request.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmd/ondrik/app.h"
#include "pkg/openapi/v1/client/area_auth.gen.h"
#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::runCli;

constexpr const char* kPath = "/v1/auth/whoami";

// The uppercase domain_id and the unknown "extra" field are deliberate inputs: the expected output
// shows the ID in lowercase and leaves the extra field out.
const char* kUser = R"({"acr":"urn:mfa","amr":["pwd","mfa"],"domain_id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",)"
                    R"("email":"ana@example.com","principal_type":"user","subject":"user:ana","extra":1})";
// A service without Domain, an empty acr and an empty amr list, sent as such.
const char* kService = R"({"acr":"","amr":[],"domain_id":null,"principal_type":"service","subject":"svc:ci"})";

TEST(Whoami, RendersThePrincipalInEachFormat) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> flags;
    std::string want;
  };
  // The formats treat gaps differently. Text prints "-" for absent and empty values alike. JSON
  // keeps an empty acr or amr but omits the null domain_id and the missing email, while YAML
  // prints those two as null. YAML keys also lose their underscores, as in domainid.
  const Case cases[] = {
      {"text user", kUser, {},
       "PRINCIPAL  SUBJECT   DOMAIN                                ACR      AMR\n"
       "user       user:ana  0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0  urn:mfa  pwd, mfa\n"},
      {"text service", kService, {},
       "PRINCIPAL  SUBJECT  DOMAIN  ACR  AMR\n"
       "service    svc:ci   -       -    -\n"},
      {"json user", kUser, {"--output", "json"},
       "{\n"
       "  \"acr\": \"urn:mfa\",\n"
       "  \"amr\": [\n"
       "    \"pwd\",\n"
       "    \"mfa\"\n"
       "  ],\n"
       "  \"domain_id\": \"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\",\n"
       "  \"email\": \"ana@example.com\",\n"
       "  \"principal_type\": \"user\",\n"
       "  \"subject\": \"user:ana\"\n"
       "}\n"},
      {"json service keeps what was sent, omits what was not", kService, {"--output", "json"},
       "{\n"
       "  \"acr\": \"\",\n"
       "  \"amr\": [],\n"
       "  \"principal_type\": \"service\",\n"
       "  \"subject\": \"svc:ci\"\n"
       "}\n"},
      {"yaml user", kUser, {"--output", "yaml"},
       "whoami:\n"
       "  acr: urn:mfa\n"
       "  amr:\n"
       "    - pwd\n"
       "    - mfa\n"
       "  domainid: 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\n"
       "  email: ana@example.com\n"
       "  principaltype: user\n"
       "  subject: user:ana\n"},
      {"yaml service prints absent values as null", kService, {"--output", "yaml"},
       "whoami:\n"
       "  acr: \"\"\n"
       "  amr: []\n"
       "  domainid: null\n"
       "  email: null\n"
       "  principaltype: service\n"
       "  subject: svc:ci\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    api.on("GET", "/v1/auth/whoami", testkit::json(200, c.body));
    // Global flags go before the command name.
    std::vector<std::string> args = c.flags;
    args.push_back("whoami");
    auto res = runCli(api, args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, c.want);
    EXPECT_EQ(res.err, "");
    // Must stop the test on a mismatch, since the header check reads the first request.
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + testkit::kTestToken);
  }
}

// The request names the client by the version --version prints.
TEST(Whoami, TheRequestNamesTheClientAndItsVersion) {
  const auto version = runCli({"--version"});
  ASSERT_EQ(version.status, 0);
  ASSERT_TRUE(version.out.starts_with("version=")) << version.out;
  // Takes the text between the 8-character "version=" and the first space. For "version=1.2.3 x"
  // the space is at 13, so 13 - 8 = 5 characters, "1.2.3", are kept.
  const std::string userAgent = "ondrik/" + version.out.substr(8, version.out.find(' ') - 8);
  testkit::FakeControlPlane api;
  api.on("GET", kPath, testkit::json(200, kService));
  auto res = runCli(api, {"whoami"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "PRINCIPAL  SUBJECT  DOMAIN  ACR  AMR\nservice    svc:ci   -       -    -\n");
  EXPECT_EQ(res.err, "");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("User-Agent"), userAgent);
  // Ties the printed version to the build information, so the header, the --version output and
  // buildInfo() must all agree.
  EXPECT_EQ(userAgent, "ondrik/" + buildInfo().Version);
}

TEST(Whoami, Failures) {
  // The exit status follows the kind of failure: 3 for missing or rejected credentials, 4 for
  // forbidden, 1 for answers the command cannot use. A problem's code is printed in parentheses
  // after its title, and left out when the answer has none. A 201 fails even with a valid
  // principal, because only 200 is accepted here, and its body is echoed in the message.
  testkit::expectRuns({
      {.name = "unauthorized problem",
       .args = {"whoami"},
       .answers = {{"GET", kPath, testkit::problem(401, R"({"title":"Unauthorized","code":"token_expired"})")}},
       .status = 3,
       .err = "ondrik: Unauthorized (token_expired)\n"},
      {.name = "forbidden",
       .args = {"whoami"},
       .answers = {{"GET", kPath, testkit::problem(403, R"({"title":"Forbidden"})")}},
       .status = 4,
       .err = "ondrik: Forbidden\n"},
      {.name = "created is not ok",
       .args = {"whoami"},
       .answers = {{"GET", kPath, testkit::json(201, kUser)}},
       .status = 1,
       .err = "ondrik: HTTP 201: " + std::string(kUser) + "\n"},
      {.name = "not an object",
       .args = {"whoami"},
       .answers = {{"GET", kPath, testkit::json(200, R"(["user"])")}},
       .status = 1,
       .err = testkit::parseResponseLine("whoami", testkit::decodeFault<client::Whoami>(R"(["user"])"))},
      // whoami asks for an authenticated client: without a token nothing is sent.
      {.name = "no token",
       .args = {"whoami"},
       .status = 3,
       .err = "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n",
       .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}},
  });
}

// A token larger than any token file may hold is refused by name before
// anything is sent, whichever source it came from.
TEST(Whoami, RefusesAnOversizedToken) {
  // 2 << 20 is 2,097,152 bytes, 32 times the limit.
  const std::string huge(2 << 20, 'c');
  // Every source must give this same message. The limit is inclusive: 65,536 bytes is the stated
  // maximum, so the row with 65,537 is the smallest token that must fail.
  const std::string err = "ondrik: bearer token exceeds the 65536-byte limit\n";
  testkit::expectRuns({
      {.name = "one byte over, from the environment",
       .args = {"whoami"},
       .status = 1,
       .err = err,
       .opts = {.env = {{"KORVANE_TOKEN", std::string(65537, 'b')}}}},
      {.name = "2 MiB from the environment",
       .args = {"whoami"},
       .status = 1,
       .err = err,
       .opts = {.env = {{"KORVANE_TOKEN", huge}}}},
  });

  // The profile names the fake's own address, so it is written once the
  // fake runs; the token fits in the largest configuration file.
  SCOPED_TRACE("512 KiB from the profile");
  // 512 << 10 is 524,288 bytes, eight times the token limit.
  const std::string large(512 << 10, 'c');
  testkit::FakeControlPlane api;
  sessiontest::ConfigHome home;
  auto env = home.env();
  // With the variable unset, the stored profile is what supplies the token.
  env["KORVANE_TOKEN"] = testkit::kUnset;
  home.writeConfig(R"({"default":"p","profiles":{"p":{"name":"p","server":")" + api.url() + R"(","token":")" + large +
                   R"("}}})");
  // The fake has no scripted answer, as the run must stop before it sends anything.
  auto res = runCli(api, {"whoami"}, env);
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, err);
  EXPECT_EQ(res.out, "");
  // Shows that the size check comes before the request, not after a server's refusal.
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace ondrik
