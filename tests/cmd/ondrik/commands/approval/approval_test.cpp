// approval list, get, approve, reject and break-glass against the fake
// control plane.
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

constexpr std::string_view kApprovalId = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
constexpr std::string_view kDomainId = "11111111-2222-4333-8444-555555555555";
const std::string kApprovalPath = "/v1/approvals/" + std::string(kApprovalId);

// One proposal; its expiry carries a zone offset.
std::string approvalJson(std::string_view state = "pending-approval") {
  return fmt::format(
      R"({{"action_kind":"node.delete","caveat_context":{{"ip":["10.0.0.1"]}},"created_at":"2026-06-19T11:41:52Z",)"
      R"("domain_id":"{}","expires_at":"2026-06-20T01:30:00.5-03:00","id":"{}","payload":{{"node":"n1","force":true}},)"
      R"("proposer_subject":"user:alice","state":"{}","target_resource":"node:n1"}})",
      kDomainId, kApprovalId, state);
}

const std::string kTable =
    "ID                                    DOMAIN_ID                             STATE             ACTION_KIND  "
    "PROPOSER_SUBJECT  EXPIRES_AT            CREATED_AT\n"
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  pending-approval  node.delete  "
    "user:alice        2026-06-20T04:30:00Z  2026-06-19T11:41:52Z\n";

TEST(ApprovalList, FiltersArePassedAsGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--status", "", "--domain-id", "", "--limit", "-5", "--cursor", ""}, ""},
      {{"--status", "pending-approval"}, "status=pending-approval"},
      {{"--domain-id", "{11111111-2222-4333-8444-555555555555}", "--limit", "10", "--cursor", "c 1"},
       "cursor=c+1&domain_id=11111111-2222-4333-8444-555555555555&limit=10"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", "/v1/approvals", json(200, "{\"items\":[" + approvalJson() + "],\"next_cursor\":\"c2\"}"));
    std::vector<std::string> args{"approval", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.query << ": " << res.err;
    // The cursor is no column.
    EXPECT_EQ(res.out, kTable) << c.query;
    auto reqs = api.requests("GET", "/v1/approvals");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].rawQuery, c.query);
  }
}

TEST(ApprovalList, TheStatusIsComparedExactly) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--status", "PENDING-APPROVAL"}, 2, "ondrik: --status \"PENDING-APPROVAL\": unknown approval state\n"},
      {{"--status", " approved"}, 2, "ondrik: --status \" approved\": unknown approval state\n"},
      {{"--status", "approved", "--domain-id", "nope"}, 1, "ondrik: --domain-id: invalid UUID length: 4\n"},
      {{"--status", "done", "--domain-id", "nope"}, 2, "ondrik: --status \"done\": unknown approval state\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    std::vector<std::string> args{"approval", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(api.requests().empty());
  }
}

TEST(ApprovalList, JsonShowsTheWholePage) {
  FakeControlPlane api;
  api.on("GET", "/v1/approvals", json(200, R"({"items":[],"next_cursor":"c2"})"));
  auto res = runCli({"approval", "list", "--output", "json"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n");
}

TEST(ApprovalGet, JsonShowsTheFieldsThatAreNoColumns) {
  FakeControlPlane api;
  api.on("GET", kApprovalPath, json(200, approvalJson()));
  auto res = runCli({"approval", "get", std::string(kApprovalId), "--output", "json"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, R"({
  "action_kind": "node.delete",
  "caveat_context": {
    "ip": [
      "10.0.0.1"
    ]
  },
  "created_at": "2026-06-19T11:41:52Z",
  "domain_id": "11111111-2222-4333-8444-555555555555",
  "expires_at": "2026-06-20T01:30:00.5-03:00",
  "id": "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
  "payload": {
    "force": true,
    "node": "n1"
  },
  "proposer_subject": "user:alice",
  "state": "pending-approval",
  "target_resource": "node:n1"
}
)");
}

TEST(ApprovalDecisions, SendTheirRequests) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;         // empty: no body and no Content-Type
  };
  const Case cases[] = {
      {{"approve", std::string(kApprovalId)}, kApprovalPath + "/approve", ""},
      {{"reject", "urn:uuid:" + std::string(kApprovalId), "--reason", ""}, kApprovalPath + "/reject",
       R"({"reason":""})"},
      {{"break-glass", std::string(kApprovalId), "--reason", " outage: P1 "}, kApprovalPath + "/break-glass",
       R"({"reason":" outage: P1 "})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", c.path, json(200, approvalJson()));
    std::vector<std::string> args{"approval"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.path << ": " << res.err;
    EXPECT_EQ(res.out, kTable) << c.path;
    EXPECT_EQ(res.err, "");
    auto reqs = api.requests("POST", c.path);
    ASSERT_EQ(reqs.size(), 1u) << c.path;
    EXPECT_EQ(reqs[0].body, c.body) << c.path;
    if (c.body.empty()) EXPECT_FALSE(reqs[0].hasHeader("Content-Type")) << c.path;
    else EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.path;
  }
}

TEST(ApprovalDecisions, Failures) {
  struct Case {
    std::vector<std::string> args;
    std::optional<testkit::Answer> answer;
    int status;
    std::string err;
  };
  const std::string id(kApprovalId);
  const Case cases[] = {
      {{"approve", "nope"}, std::nullopt, 1, "ondrik: id: invalid UUID length: 4\n"},
      {{"approve"}, std::nullopt, 1, "ondrik: accepts 1 arg(s), received 0\n"},
      {{"reject", id}, std::nullopt, 1, "ondrik: required flag(s) \"reason\" not set\n"},
      // The control plane refuses a caller who raised the proposal.
      {{"approve", id},
       testkit::problem(403, R"({"title":"Forbidden","code":"dual_control_violation","detail":"proposer cannot approve"})"),
       4, "ondrik: Forbidden (dual_control_violation): proposer cannot approve\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    const std::string verb = c.args[0];
    if (c.answer) api.on(verb == "get" ? "GET" : "POST", verb == "get" ? kApprovalPath : kApprovalPath + "/" + verb,
                         *c.answer);
    std::vector<std::string> args{"approval"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(api.requests().size(), c.answer ? 1u : 0u) << c.err;
  }
}

TEST(ApprovalVerbs, StandardFailures) {
  const std::string id(kApprovalId);
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"approval", "list"}, .method = "GET", .path = "/v1/approvals", .step = "approval list: get",
       .word = "approval"},
      {.args = {"approval", "get", id}, .method = "GET", .path = kApprovalPath, .step = "approval get",
       .word = "approval"},
      {.args = {"approval", "approve", id}, .method = "POST", .path = kApprovalPath + "/approve",
       .step = "approval approve: post", .word = "approval"},
      {.args = {"approval", "reject", id, "--reason", "x"}, .method = "POST", .path = kApprovalPath + "/reject",
       .step = "approval reject: post", .word = "approval"},
      {.args = {"approval", "break-glass", id, "--reason", "x"}, .method = "POST",
       .path = kApprovalPath + "/break-glass", .step = "approval break-glass: post", .word = "approval"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
