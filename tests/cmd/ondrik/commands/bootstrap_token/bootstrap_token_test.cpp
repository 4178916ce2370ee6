// bootstrap-token issue, list, get and revoke against the fake control plane.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_cases.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

constexpr std::string_view kProjectId = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kTokenId = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
const std::string kTokensPath = "/v1/projects/" + std::string(kProjectId) + "/bootstrap-tokens";
const std::string kTokenPath = kTokensPath + "/" + std::string(kTokenId);
constexpr std::string_view kCanaryToken = "kvb_node_canary-bootstrap-71aa";

const std::string kIssued = fmt::format(
    R"({{"expires_at":"2026-06-19T12:05:00+00:00","issued_at":"2026-06-19T13:00:00.999+01:00","token":"{}",)"
    R"("token_id":"{}"}})",
    kCanaryToken, kTokenId);

std::vector<std::string> issueArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"bootstrap-token", "issue", "--project", std::string(kProjectId), "--kind", " Node ",
                                "--env-prefix", " Dev ", "--ttl", "5m"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One token's metadata; `times` adds consumed_at / revoked_at members.
std::string metadataJson(std::string_view id, std::string_view times = "") {
  return fmt::format(
      R"({{{}"env_prefix":"prod","expires_at":"2000-01-01T00:00:00Z","id":"{}","issued_at":"2026-06-19T13:41:52+02:00",)"
      R"("issued_by_user_id":"{}","kind":"bridge","project_id":"{}"}})",
      times, id, kProjectId, kProjectId);
}

TEST(BootstrapTokenIssue, TextPrintsTheBannerOnceOnStandardOutput) {
  FakeControlPlane api;
  api.on("POST", kTokensPath, json(201, kIssued));
  auto res = runCli(issueArgs());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "# WARNING: this is the only time this plaintext will be displayed\n"
            "kvb_node_canary-bootstrap-71aa\n"
            "\n"
            "token_id:   0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
            "issued_at:  2026-06-19T12:00:00Z\n"
            "expires_at: 2026-06-19T12:05:00Z\n");
  EXPECT_EQ(res.err, "");
  auto reqs = api.requests("POST", kTokensPath);
  ASSERT_EQ(reqs.size(), 1u);
  // The environment segment goes as typed; the kind normalised.
  EXPECT_EQ(reqs[0].body, R"({"env_prefix":" Dev ","kind":"node","ttl_seconds":300})");
}

TEST(BootstrapTokenIssue, JsonPrintsTheRecordWithoutBanner) {
  FakeControlPlane api;
  api.on("POST", kTokensPath, json(201, kIssued));
  auto res = runCli(issueArgs({"--output", "json"}));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"expires_at\": \"2026-06-19T12:05:00Z\",\n"
            "  \"issued_at\": \"2026-06-19T13:00:00.999+01:00\",\n"
            "  \"token\": \"kvb_node_canary-bootstrap-71aa\",\n"
            "  \"token_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\"\n"
            "}\n");
  EXPECT_EQ(res.err, "");
}

TEST(BootstrapTokenIssue, TtlIsSentInWholeSeconds) {
  struct Case {
    std::string ttl;
    std::string seconds;
  };
  const Case cases[] = {{"90s", "90"}, {"1h0m0.9s", "3600"}, {"500ms", "0"}};
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kTokensPath, json(201, kIssued));
    auto res = runCli(issueArgs({"--ttl", c.ttl, "--kind", "BRIDGE"}));
    EXPECT_EQ(res.status, 0) << c.ttl << ": " << res.err;
    auto reqs = api.requests("POST", kTokensPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, R"({"env_prefix":" Dev ","kind":"bridge","ttl_seconds":)" + c.seconds + "}");
  }
}

TEST(BootstrapTokenIssue, LocalFaultsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const Case cases[] = {
      {{"--ttl", "0s"}, "ondrik: --ttl: must be a positive duration (e.g. 5m)\n"},
      {{"--ttl", "-5m"}, "ondrik: --ttl: must be a positive duration (e.g. 5m)\n"},
      {{"--ttl", "0s", "--kind", "agent"},
       "ondrik: --kind: \"agent\" is not a valid bootstrap token kind (want node|bridge)\n"},
      {{"--kind", "agent", "--project", "p"}, "ondrik: --project: invalid UUID length: 1\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    auto res = runCli(issueArgs(c.extra));
    EXPECT_EQ(res.status, 1) << c.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(api.requests().empty());
  }
  FakeControlPlane api;
  auto res = runCli({"bootstrap-token", "issue", "--project", std::string(kProjectId)});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: required flag(s) \"env-prefix\", \"kind\", \"ttl\" not set\n");
}

TEST(BootstrapTokenIssue, FailuresNeverQuoteThePlaintext) {
  struct Case {
    testkit::Answer answer;
    std::string err;
  };
  const Case cases[] = {
      {json(200, kIssued), "ondrik: HTTP 200: response body withheld (it may carry a secret)\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kTokensPath, c.answer);
    auto res = runCli(issueArgs());
    EXPECT_EQ(res.status, 1) << c.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err);
  }
}

const std::string kListHeader = "ID                                    PROJECT                               ENV   KIND    "
                                "ISSUED_AT             EXPIRES_AT            STATE\n";

std::string listRow(std::string_view id, std::string_view state) {
  return fmt::format("{}  11111111-2222-4333-8444-555555555555  prod  bridge  2026-06-19T11:41:52Z  "
                     "2000-01-01T00:00:00Z  {}\n",
                     id, state);
}

TEST(BootstrapTokenList, TheStateComesFromTheTwoTimesAlone) {
  const std::string page = "{\"items\":[" +
                           metadataJson("00000000-0000-4000-8000-000000000001",
                                        R"("consumed_at":"2026-06-19T12:00:00Z","revoked_at":"2026-06-19T12:01:00Z",)") +
                           "," +
                           metadataJson("00000000-0000-4000-8000-000000000002", R"("revoked_at":"2026-06-19T12:01:00Z",)") +
                           "," + metadataJson("00000000-0000-4000-8000-000000000003") + "]";
  // The cursor never shows in text.
  for (const std::string tail : {"}", ",\"next_cursor\":\"c2\"}"}) {
    FakeControlPlane api;
    api.on("GET", kTokensPath, json(200, page + tail));
    auto res = runCli({"bootstrap-token", "list", "--project", std::string(kProjectId), "--limit", "2",
                       "--cursor", "c1"});
    EXPECT_EQ(res.status, 0) << res.err;
    // Expired yet neither consumed nor revoked: still live.
    EXPECT_EQ(res.out, kListHeader + listRow("00000000-0000-4000-8000-000000000001", "consumed") +
                           listRow("00000000-0000-4000-8000-000000000002", "revoked") +
                           listRow("00000000-0000-4000-8000-000000000003", "live"));
    auto reqs = api.requests("GET", kTokensPath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].queryValue("limit"), "2");
    EXPECT_EQ(reqs[0].queryValue("cursor"), "c1");
  }
}

TEST(BootstrapTokenList, JsonCarriesTheCursorAndNoPagingWhenUnset) {
  FakeControlPlane api;
  api.on("GET", kTokensPath, json(200, R"({"items":[],"next_cursor":"c2"})"));
  auto res = runCli({"bootstrap-token", "list", "--project", std::string(kProjectId), "--limit", "0",
                     "--output", "json"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n");
  auto reqs = api.requests("GET", kTokensPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rawQuery, "");
}

TEST(BootstrapTokenGet, PrintsTheRow) {
  FakeControlPlane api;
  api.on("GET", kTokenPath, json(200, metadataJson(kTokenId, R"("consumed_at":"2026-06-19T12:00:00Z",)")));
  auto res = runCli({"bootstrap-token", "get", "--project", std::string(kProjectId), "--token-id",
                     "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kListHeader + listRow(kTokenId, "consumed"));
}

TEST(BootstrapTokenGetAndRevoke, LocalFaultsAndStatuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<testkit::Answer> answer;
    int status;
    std::string err;
  };
  const std::string project(kProjectId);
  const std::string token(kTokenId);
  const Case cases[] = {
      {"get: the project first", {"get", "--project", "p", "--token-id", "t"}, std::nullopt, 1,
       "ondrik: --project: invalid UUID length: 1\n"},
      {"revoke: then the token", {"revoke", "--project", project, "--token-id", "t"}, std::nullopt, 1,
       "ondrik: --token-id: invalid UUID length: 1\n"},
      {"revoke: silent on 204", {"revoke", "--project", project, "--token-id", token}, testkit::empty(204), 0, ""},
      {"revoke: 200 is a problem", {"revoke", "--project", project, "--token-id", token},
       testkit::problem(200, R"({"title":"Gone already","code":"token_revoked"})"), 1,
       "ondrik: Gone already (token_revoked)\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    const std::string method = c.args[0] == "get" ? "GET" : "DELETE";
    if (c.answer) api.on(method, kTokenPath, *c.answer);
    std::vector<std::string> args{"bootstrap-token"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    EXPECT_EQ(res.out, "") << c.name;
    EXPECT_EQ(api.requests().size(), c.answer ? 1u : 0u) << c.name;
  }
}

TEST(BootstrapTokenVerbs, StandardFailures) {
  const std::string project(kProjectId);
  const std::string token(kTokenId);
  constexpr auto kValue = testkit::VerbUnderTest::Reads::Value;
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = issueArgs(), .method = "POST", .path = kTokensPath, .step = "bootstrap-token issue: post",
       .word = "bootstrap-token issue", .accepted = 201, .reads = kValue, .withholdsBodies = true},
      {.args = {"bootstrap-token", "list", "--project", project}, .method = "GET", .path = kTokensPath,
       .step = "bootstrap-token list: get", .word = "bootstrap-token list", .reads = kValue},
      {.args = {"bootstrap-token", "get", "--project", project, "--token-id", token}, .method = "GET",
       .path = kTokenPath, .step = "bootstrap-token get", .word = "bootstrap-token get", .reads = kValue},
      {.args = {"bootstrap-token", "revoke", "--project", project, "--token-id", token}, .method = "DELETE",
       .path = kTokenPath, .step = "bootstrap-token revoke", .word = "bootstrap-token revoke", .accepted = 204,
       .reads = testkit::VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
