// A server that refuses to issue a secret (an API token, a bootstrap token, a
// session token, a signed-in user's bearer token) and quotes in its refusal
// the secret the answer carries anyway: whatever the status and the media
// type, the answer's secret members are the run's secrets before any of its
// text is shown.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"

namespace ondrik {
namespace {

using testkit::json;
using testkit::problem;

const std::string kIssued = "NeWpLaInTeXt-9876";
constexpr const char* kProject = "11111111-2222-4333-8444-555555555555";

// A refusal whose `detail` is the secret it also carries as `member`.
std::string refusal(std::string_view head, std::string_view member) {
  return "{" + std::string(head) + R"("detail":")" + kIssued + R"(",")" + std::string(member) + R"(":")" + kIssued +
         R"("})";
}

const std::string kDeviceCode =
    R"({"device_code":"dc-1","user_code":"WDJB-MJHT","verification_uri":"https://sso.test/device",)"
    R"("verification_uri_complete":"https://sso.test/device?user_code=WDJB-MJHT","expires_in":600,"interval":2})";
const std::string kPrompt = "To complete sign-in, visit:\n  https://sso.test/device?user_code=WDJB-MJHT\n\n";

// A sign-in whose device-token poll gets `answer`, which ends it with the
// unexpected-answer error of `status` and `code`.
testkit::RunCase polled(std::string name, testkit::Answer answer, int status, std::string_view code) {
  return {.name = std::move(name),
          .args = {"login", "--domain-id", std::string(testkit::kId), "--idp-binding-id", kProject},
          .answers = {{"POST", "/v1/auth/device-code", json(200, kDeviceCode)},
                      {"POST", "/v1/auth/device-token", std::move(answer)}},
          .status = 1,
          .out = kPrompt,
          .err = fmt::format("ondrik: auth.Poll: unexpected device-token response (status={}, code=\"{}\"): ***\n",
                             status, code)};
}

TEST(RefusedIssue, QuotesNoSecretItsAnswerCarries) {
  std::vector<testkit::RunCase> rows = {
      {.name = "identity-tokens issue, a 400 problem",
       .args = {"identity-tokens", "issue", "--identity-ref", "user:" + std::string(testkit::kId), "--env-prefix",
                "dev"},
       .answers = {{"POST", "/v1/auth/tokens", problem(400, refusal(R"("title":"t",)", "plaintext"))}},
       .status = 1,
       .err = "ondrik: t: ***\n"},
      {.name = "identity-tokens rotate, a 500 problem",
       .args = {"identity-tokens", "rotate", "--id", std::string(testkit::kId)},
       .answers = {{"POST", "/v1/auth/tokens/" + std::string(testkit::kId) + "/rotate",
                    problem(500, refusal(R"("title":"Internal Server Error","code":"not_stored",)", "plaintext"))}},
       .status = 1,
       .err = "ondrik: Internal Server Error (not_stored): ***\n"},
      {.name = "bootstrap-token issue, a 400 problem",
       .args = {"bootstrap-token", "issue", "--project", kProject, "--kind", "node", "--env-prefix", "dev", "--ttl",
                "5m"},
       .answers = {{"POST", std::string("/v1/projects/") + kProject + "/bootstrap-tokens",
                    problem(400, refusal(R"("title":"t",)", "token"))}},
       .status = 1,
       .err = "ondrik: t: ***\n"},
      {.name = "ssh, a 400 problem, the member's key in other letter case",
       .args = {"ssh", "--project-id", kProject, "--resource-id", std::string(testkit::kId), "--login-user", "alice"},
       .answers = {{"POST", std::string("/v1/projects/") + kProject + "/sessions",
                    problem(400, refusal(R"("title":"t",)", "Token"))}},
       .status = 1,
       .err = "ondrik: t: ***\n"},
      polled("the device-token poll, a 400 problem", problem(400, refusal(R"("code":"odd",)", "access_token")), 400,
             "odd"),
      polled("the device-token poll, a 500 answer of plain JSON",
             json(500, refusal(R"("code":"server_error",)", "access_token")), 500, "server_error"),
  };
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
