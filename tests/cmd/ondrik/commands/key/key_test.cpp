// key rotate, previewed and triggered, against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Runs key rotate through the CLI test harness and pins its output, exit status and requests. With
// --dry-run the command must GET the preview path; without it, it must POST to the rotate path.
// Most tests pair one scripted answer with the expected result in table rows for
// testkit::expectRuns, while the trigger test drives FakeControlPlane directly so that it can also
// inspect the request's body and headers. The last test is about flag checks alone and takes away
// the token to show that they come first.
constexpr const char* kNode = testkit::kId;
const std::string kRotate = std::string("/v1/nodes/") + kNode + "/keys/rotate";
// Must stay below kRotate: namespace-scope objects in one file are initialised in the order they
// are defined, and this one is built from the other.
const std::string kPreview = kRotate + "/preview";

// Upper case in braces: printed and sent canonical.
const std::vector<std::string> kArgs{"key", "rotate", "--node", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"};

// Root flags go in front of the command words and the command's own flags behind them:
// withFlags({"--output", "text"}, {"--dry-run"}) gives --output text key rotate --node {...}
// --dry-run. It edits a copy, so kArgs stays the same for the next test.
std::vector<std::string> withFlags(std::vector<std::string> before, std::vector<std::string> after = {}) {
  auto args = kArgs;
  args.insert(args.begin(), before.begin(), before.end());
  args.insert(args.end(), after.begin(), after.end());
  return args;
}

// One edge is listed but the count says 4, so the 4 expected under AFFECTED_PEERS can only come
// from affected_peer_count. The edges themselves appear in JSON output and have no column in the
// text table.
const std::string kPreviewBody =
    R"({"affected_edges":[{"current_kid":"k7","current_wrap_key_version":3,)"
    R"("peer_node_id":"22222222-3333-4444-8555-666666666666"}],"affected_peer_count":4,"already_pending":true,)"
    R"("estimated_duration_seconds":90,"node_id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",)"
    R"("peer_id":"11111111-2222-4333-8444-555555555555"})";

// The answer carries no node id, so the one printed has to come from the command line. No expected
// output contains "extra", which means the command prints the fields it decoded and does not pass
// the body through.
const std::string kTriggerBody =
    R"({"already_pending":false,"peer_id":"11111111-2222-4333-8444-555555555555",)"
    R"("rotation_id":"33333333-4444-4555-8666-777777777777","extra":1})";

// Each row scripts and expects the preview GET alone; a dry run that also posted to the rotate
// path would not match it.
TEST(KeyRotate, DryRunPreviewsAndRecordsNothing) {
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {
      // A pending rotation renders like any other column.
      {"text",
       "NODE_ID                               PEER_ID                               AFFECTED_PEERS  ALREADY_PENDING  "
       "ETA_SECONDS\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  4               true             "
       "90\n"},
      {"json",
       "{\n  \"affected_edges\": [\n    {\n      \"current_kid\": \"k7\",\n      \"current_wrap_key_version\": 3,\n"
       "      \"peer_node_id\": \"22222222-3333-4444-8555-666666666666\"\n    }\n  ],\n"
       "  \"affected_peer_count\": 4,\n  \"already_pending\": true,\n  \"estimated_duration_seconds\": 90,\n"
       "  \"node_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
       "  \"peer_id\": \"11111111-2222-4333-8444-555555555555\"\n}\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.format,
                    .args = withFlags({"--output", c.format}, {"--dry-run"}),
                    .answers = {{"GET", kPreview, json(200, kPreviewBody)}},
                    .out = c.out,
                    .sent = {{.method = "GET", .path = kPreview}}});
  }
  testkit::expectRuns(rows);
}

TEST(KeyRotate, DryRunFailures) {
  // Builds a row for a failing dry run. With prefix set, err holds just the start of the message;
  // the undecodable body uses this because the decoder's own wording follows.
  const auto preview = [](testkit::RowName name, testkit::Answer answer, int status, std::string err,
                          bool prefix = false) {
    return testkit::RunCase{.name = name, .args = withFlags({}, {"--dry-run"}),
                            .answers = {{"GET", kPreview, std::move(answer)}}, .status = status,
                            .err = std::move(err), .errPrefix = prefix};
  };
  // A problem answer prints as title, code in parentheses, then detail, and the 404 here exits
  // with 4. The plain-text 500 and the unusable 200 answers exit with 1.
  testkit::expectRuns({
      preview("empty preview", json(200, ""), 1, "ondrik: key rotate: empty preview response body\n"),
      preview("problem", testkit::problem(404, R"({"title":"Not Found","code":"node_not_found","detail":"gone"})"), 4,
              "ondrik: Not Found (node_not_found): gone\n"),
      preview("unexpected status", testkit::raw(500, "text/plain", "boom"), 1, "ondrik: HTTP 500: boom\n"),
      preview("undecodable", json(200, "{"), 1, "ondrik: " + testkit::parseResponse("key", ""), true),
  });
  // The preview's own step word before a transport error.
  std::string url;
  {
    // This server exists to supply a URL. It is destroyed at the closing brace, so the command
    // below connects to an address where it no longer listens.
    FakeControlPlane gone;
    url = gone.url();
  }
  // The environment is spelled out because there is no live fake to hand to runCli. The token is
  // there so that the run gets as far as the connection.
  auto res = testkit::runCliWith(withFlags({}, {"--dry-run"}),
                                 testkit::RunOptions{.env = {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}}});
  EXPECT_EQ(res.status, 1);
  // Only the start is compared, since what follows is the transport's own error text.
  EXPECT_TRUE(res.err.starts_with("ondrik: key rotate: preview: ")) << res.err;
  EXPECT_EQ(res.out, "");
}

TEST(KeyRotate, TriggerAcceptsOkAndCreatedAlike) {
  // Shared by the 200 and 201 rows, so both statuses are held to the same bytes.
  const std::string text =
      "NODE_ID                               PEER_ID                               ROTATION_ID                           "
      "ALREADY_PENDING\n"
      "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  "
      "33333333-4444-4555-8666-777777777777  false\n";
  struct Case {
    int status;
    const char* format;
    std::string out;
  };
  // The formats differ in shape as well as syntax: JSON puts the answer's fields beside node_id,
  // while YAML nests them under rotationtriggerresponse with the underscores gone from their
  // names.
  const Case cases[] = {
      {200, "text", text},
      {201, "text", text},
      // node_id first, then the answer's keys at the same level.
      {201, "json",
       "{\n  \"node_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n  \"already_pending\": false,\n"
       "  \"peer_id\": \"11111111-2222-4333-8444-555555555555\",\n"
       "  \"rotation_id\": \"33333333-4444-4555-8666-777777777777\"\n}\n"},
      {200, "yaml",
       "node_id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
       "rotationtriggerresponse:\n"
       "  alreadypending: false\n"
       "  peerid: 11111111-2222-4333-8444-555555555555\n"
       "  rotationid: 33333333-4444-4555-8666-777777777777\n"},
  };
  for (const auto& c : cases) {
    // A new fake for each case keeps the request count below at one.
    FakeControlPlane api;
    api.on("POST", kRotate, json(c.status, kTriggerBody));
    auto res = runCli(api, withFlags({"--output", c.format}));
    EXPECT_EQ(res.status, 0) << c.status << " " << c.format << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.status << " " << c.format;
    auto reqs = api.requests("POST", kRotate);
    ASSERT_EQ(reqs.size(), 1u);
    // The trigger has nothing to say beyond its path, so it must send neither a body nor a type
    // for one.
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_FALSE(reqs[0].hasHeader("Content-Type"));
  }
}

TEST(KeyRotate, TriggerAnswersWithoutARotation) {
  auto rotate = [](testkit::RowName name, testkit::Answer answer, int status, std::string err) {
    return testkit::RunCase{.name = name, .args = kArgs, .answers = {{"POST", kRotate, std::move(answer)}},
                            .status = status, .err = std::move(err)};
  };
  // The problem's code decides the outcome of a 409, not the status: already_pending exits 0 and
  // node_retired exits 1, though both print their line to stderr. The second body has no detail,
  // so its line ends after the code. A 204 is refused although it is a 2xx status.
  testkit::expectRuns({
      // Already pending: the problem's line, and still success.
      rotate("already pending",
             testkit::problem(409, R"({"title":"Conflict","code":"already_pending","detail":"rotation r-1 in flight"})"),
             0, "ondrik: Conflict (already_pending): rotation r-1 in flight\n"),
      rotate("another conflict", testkit::problem(409, R"({"title":"Conflict","code":"node_retired"})"), 1,
             "ondrik: Conflict (node_retired)\n"),
      rotate("204 is not accepted", testkit::empty(204), 1, "ondrik: HTTP 204: unexpected response\n"),
  });
}

TEST(KeyRotate, TheNodeIsCheckedFirst) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty --node counts as given, so it is reported as a bad UUID and not as a missing flag.
  const Case cases[] = {
      {{"key", "rotate", "--dry-run"}, "ondrik: required flag(s) \"node\" not set\n"},
      {{"key", "rotate", "--node", "n-1", "--dry-run"}, testkit::badUuidLine("--node", "n-1")},
      {{"key", "rotate", "--node", ""}, testkit::badUuidLine("--node", "")},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // With the token unset, a run that looked for credentials first would fail with a different
    // message, so the node's own error shows which check comes first.
    rows.push_back({.name = c.err,
                    .args = c.args,
                    .status = 1,
                    .err = c.err,
                    .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}});
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
