// approval list, get, approve, reject and break-glass against the fake
// control plane.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// A string_view does not convert implicitly to std::string, hence the explicit conversions
// wherever this id enters an argument list or a path.
constexpr std::string_view kApprovalId = testkit::kId;
constexpr std::string_view kDomainId = "11111111-2222-4333-8444-555555555555";
// This is the path for get; the decision tests append "/approve", "/reject" or "/break-glass" to
// it.
const std::string kApprovalPath = "/v1/approvals/" + std::string(kApprovalId);

// One proposal; its expiry carries a zone offset.
std::string approvalJson(std::string_view state = "pending-approval") {
  // Doubled braces are literal braces to fmt, and the three single pairs take the domain, the id
  // and the state. In the payload "node" stands before "force", out of alphabetical order, which
  // lets the JSON test see that keys are sorted on output.
  return fmt::format(
      R"({{"action_kind":"node.delete","caveat_context":{{"ip":["10.0.0.1"]}},"created_at":"2026-06-19T11:41:52Z",)"
      R"("domain_id":"{}","expires_at":"2026-06-20T01:30:00.5-03:00","id":"{}","payload":{{"node":"n1","force":true}},)"
      R"("proposer_subject":"user:alice","state":"{}","target_resource":"node:n1"}})",
      kDomainId, kApprovalId, state);
}

// EXPIRES_AT is converted to UTC and loses its fraction: 01:30:00.5 at -03:00 becomes 04:30:00Z on
// the same day. The payload, caveat context and target resource have no column.
const std::string kApprovalTable =
    "ID                                    DOMAIN_ID                             STATE             ACTION_KIND  "
    "PROPOSER_SUBJECT  EXPIRES_AT            CREATED_AT\n"
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  pending-approval  node.delete  "
    "user:alice        2026-06-20T04:30:00Z  2026-06-19T11:41:52Z\n";

TEST(ApprovalList, FiltersArePassedAsGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  // Empty strings and a limit of -5 drop out of the query entirely, so the second case equals the
  // first. This differs from the action and alert bodies, where an empty value that was given is
  // still sent. The braced domain id is reduced to its canonical form, "c 1" is encoded as "c+1",
  // and parameters are sorted by name.
  const Case cases[] = {
      {{}, ""},
      {{"--status", "", "--domain-id", "", "--limit", "-5", "--cursor", ""}, ""},
      {{"--status", "pending-approval"}, "status=pending-approval"},
      {{"--domain-id", "{11111111-2222-4333-8444-555555555555}", "--limit", "10", "--cursor", "c 1"},
       "cursor=c+1&domain_id=11111111-2222-4333-8444-555555555555&limit=10"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"approval", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The expected query doubles as the row's name, so the first two rows both have an empty one.
    rows.push_back(
        {.name = c.query,
         .args = args,
         .answers = {{"GET", "/v1/approvals",
                      json(200, "{\"items\":[" + approvalJson() + "],\"next_cursor\":\"c2\"}")}},
         // The cursor is no column.
         .out = kApprovalTable,
         .sent = {{.method = "GET", .path = "/v1/approvals", .rawQuery = c.query}}});
  }
  // A page must have a body.
  rows.push_back({.name = "empty body",
                  .args = {"approval", "list"},
                  .answers = {{"GET", "/v1/approvals", json(200, "")}},
                  .status = 1,
                  .err = "ondrik: approval list: empty response body\n"});
  // JSON shows the whole page.
  rows.push_back({.name = "json",
                  .args = {"approval", "list", "--output", "json"},
                  .answers = {{"GET", "/v1/approvals", json(200, R"({"items":[],"next_cursor":"c2"})")}},
                  .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n"});
  testkit::expectRuns(rows);
}

TEST(ApprovalList, TheStatusIsComparedExactly) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  // The state is neither trimmed nor lower-cased, unlike the alert comparator and severity, so "
  // approved" is refused. The last two cases fix the order: with a valid state the bad domain id
  // is reported with status 1, but with "done" the state is reported first, with status 2.
  const Case cases[] = {
      {{"--status", "PENDING-APPROVAL"}, 2, "ondrik: --status \"PENDING-APPROVAL\": unknown approval state\n"},
      {{"--status", " approved"}, 2, "ondrik: --status \" approved\": unknown approval state\n"},
      {{"--status", "approved", "--domain-id", "nope"}, 1, testkit::badUuidLine("--domain-id", "nope")},
      {{"--status", "done", "--domain-id", "nope"}, 2, "ondrik: --status \"done\": unknown approval state\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"approval", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // No answer is scripted, because each of these faults has to stop the command before it sends
    // a request.
    rows.push_back({.name = c.err, .args = args, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(ApprovalGet, JsonShowsTheFieldsThatAreNoColumns) {
  // JSON output keeps the server's values: expires_at retains its offset and half second, where
  // the table would show 04:30:00Z. Only the layout changes, with two-space indentation and keys
  // sorted at each level, so "force" now precedes "node" in the payload.
  testkit::expectRuns({
      {.name = "json",
       .args = {"approval", "get", std::string(kApprovalId), "--output", "json"},
       .answers = {{"GET", kApprovalPath, json(200, approvalJson())}},
       .out = R"({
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
)"},
  });
}

// These cases call runCli directly instead of going through expectRuns because they also inspect
// the Content-Type header of the recorded request.
TEST(ApprovalDecisions, SendTheirRequests) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string body;         // empty: no body and no Content-Type
  };
  // Approve has no reason and sends no body at all. For the other two the reason is sent exactly
  // as typed: an empty one still yields {"reason":""}, and the spaces around " outage: P1 "
  // survive. The reject case also shows that an id with the "urn:uuid:" prefix is accepted and
  // that the prefix does not reach the path.
  const Case cases[] = {
      {{"approve", std::string(kApprovalId)}, kApprovalPath + "/approve", ""},
      {{"reject", "urn:uuid:" + std::string(kApprovalId), "--reason", ""}, kApprovalPath + "/reject",
       R"({"reason":""})"},
      {{"break-glass", std::string(kApprovalId), "--reason", " outage: P1 "}, kApprovalPath + "/break-glass",
       R"({"reason":" outage: P1 "})"},
  };
  for (const auto& c : cases) {
    // A new fake for each case keeps its recorded requests separate, so the count of one below
    // refers to this case alone.
    FakeControlPlane api;
    api.on("POST", c.path, json(200, approvalJson()));
    std::vector<std::string> args{"approval"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runCli(api, args);
    EXPECT_EQ(res.status, 0) << c.path << ": " << res.err;
    EXPECT_EQ(res.out, kApprovalTable) << c.path;
    EXPECT_EQ(res.err, "");
    auto reqs = api.requests("POST", c.path);
    // This has to be an ASSERT: the lines below index reqs[0], which would be out of bounds if
    // nothing was recorded. A failure here leaves the test function, so later cases do not run.
    ASSERT_EQ(reqs.size(), 1u) << c.path;
    EXPECT_EQ(reqs[0].body, c.body) << c.path;
    // An empty expected body stands for no body, and then the header must be absent, not merely
    // blank.
    if (c.body.empty()) EXPECT_FALSE(reqs[0].hasHeader("Content-Type")) << c.path;
    else EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.path;
  }
}

TEST(ApprovalDecisions, Failures) {
  const std::string id(kApprovalId);
  // Faults found locally, namely a malformed id, a wrong argument count or an absent required
  // flag, exit with 1. The id is positional, so its error names it "id" without dashes. A 403 from
  // the server exits with 4, and its message is put together from the problem document as title,
  // code in brackets, then detail. That row also expects the POST to have been sent, since the
  // refusal is the server's.
  testkit::expectRuns({
      {.name = "bad id",
       .args = {"approval", "approve", "nope"},
       .status = 1,
       .err = testkit::badUuidLine("id", "nope")},
      {.name = "no id", .args = {"approval", "approve"}, .status = 1, .err = "ondrik: accepts 1 arg(s), received 0\n"},
      {.name = "no reason",
       .args = {"approval", "reject", id},
       .status = 1,
       .err = "ondrik: required flag(s) \"reason\" not set\n"},
      // The control plane refuses a caller who raised the proposal.
      {.name = "dual control",
       .args = {"approval", "approve", id},
       .answers = {{"POST", kApprovalPath + "/approve",
                    testkit::problem(403, R"({"title":"Forbidden","code":"dual_control_violation",)"
                                          R"("detail":"proposer cannot approve"})")}},
       .status = 4,
       .err = "ondrik: Forbidden (dual_control_violation): proposer cannot approve\n",
       .sent = {{.method = "POST", .path = kApprovalPath + "/approve"}}},
  });
}

}  // namespace
}  // namespace ondrik
