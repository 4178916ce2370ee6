// integrity list, get and acknowledge against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
using testkit::nthId;
using testkit::pageBody;
using testkit::runCli;

// Runs the integrity commands against the fake control plane and checks the queries, tables and
// exit statuses. There is no lookup by id behind get: it reads the same list endpoint as list does
// and follows the cursors until the id turns up, the pages end or a page limit is reached.
// violationJson supplies the records, and kHeader and kRow are the table that list and get both
// print for the default one. Identifiers may be typed in several spellings but are sent and
// reported in the lower-case dashed form.
constexpr const char* kViolation = testkit::kId;
constexpr const char* kIntegrityDomain = "00000000-0000-4000-8000-000000000001";
constexpr const char* kNode = "00000000-0000-4000-8000-000000000002";

// `extra` is placed in front of the first key, so it must be empty or end with a comma.
std::string violationJson(std::string_view id, std::string_view status = "open", std::string_view extra = "") {
  return fmt::format(R"({{{}"artifact_id":"/usr/bin/nodrune","detected_at":"2026-06-19T13:41:52.5+02:00",)"
                     R"("domain_id":"{}","id":"{}","kind":"binary","node_id":"{}","status":"{}"}})",
                     extra, kIntegrityDomain, id, kNode, status);
}


// The spacing fits a table whose widest cells are those of kRow. A longer status such as
// "acknowledged" widens its column, so the acknowledge test spells out its own header.
const std::string kHeader =
    "ID                                    DOMAIN_ID                             NODE_ID                               "
    "KIND    ARTIFACT_ID       STATUS  DETECTED_AT\n";
// The record's 13:41:52.5+02:00 is shown as 11:41:52Z, in UTC with the fraction dropped.
const std::string kRow =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000001  00000000-0000-4000-8000-000000000002  "
    "binary  /usr/bin/nodrune  open    2026-06-19T11:41:52Z\n";

// Empty filters and a limit of -3 are left out of the query instead of being sent or refused.
// Parameters are sorted by name whatever the order of the flags, and the braced, upper-case and
// urn:uuid: spellings are all reduced to the plain form.
TEST(IntegrityList, FiltersAreSentExactlyAsValid) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {"nothing given", {}, ""},
      {"empty filters, no limit", {"--kind", "", "--status", "", "--node-id", "", "--limit", "-3"}, ""},
      {"every filter",
       {"--domain-id", "00000000-0000-4000-8000-000000000001", "--project-id", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}",
        "--node-id", "urn:uuid:00000000-0000-4000-8000-000000000002", "--kind", "host_key", "--status", "acknowledged",
        "--cursor", "c1", "--limit", "10"},
       "cursor=c1&domain_id=00000000-0000-4000-8000-000000000001&kind=host_key&limit=10&"
       "node_id=00000000-0000-4000-8000-000000000002&project_id=0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b&"
       "status=acknowledged"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"integrity", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The page offers a further cursor, "n1", yet only one request is expected: list prints a
    // single page and leaves the paging to --cursor.
    rows.push_back(
        {.name = c.name,
         .args = args,
         .answers = {{"GET", "/v1/integrity-violations", json(200, pageBody({violationJson(kViolation)}, "n1"))}},
         .out = kHeader + kRow,
         .sent = {{.method = "GET", .path = "/v1/integrity-violations", .rawQuery = c.query}}});
  }
  testkit::expectRuns(rows);
}

// Kind and status must match exactly, with no trimming or case folding, and end with status 2,
// while a bad UUID ends with 1. UUIDs are checked before the kind, as the --node-id row shows. The
// order does not follow the command line: --domain-id is reported although --project-id was typed
// first and is bad too.
TEST(IntegrityList, LocalFaultsInTheirOrderBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--kind", "Binary"}, 2, "ondrik: --kind \"Binary\": unknown integrity-violation kind\n"},
      {{"--kind", " hook"}, 2, "ondrik: --kind \" hook\": unknown integrity-violation kind\n"},
      {{"--status", "open "}, 2, "ondrik: --status \"open \": unknown integrity-violation status\n"},
      {{"--kind", "binary", "--status", "Open"}, 2, "ondrik: --status \"Open\": unknown integrity-violation status\n"},
      {{"--node-id", "x", "--kind", "nope"}, 1, testkit::badUuidLine("--node-id", "x")},
      {{"--project-id", "x", "--domain-id", "y"}, 1, testkit::badUuidLine("--domain-id", "y")},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"integrity", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The cases have no name of their own, so the expected message, different in each row, serves
    // as one.
    rows.push_back({.name = c.err, .args = args, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(IntegrityGet, FindsTheViolationOnALaterPageInAnySpelling) {
  std::vector<testkit::RunCase> rows;
  for (const char* form : {"0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B", "{0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b}",
                           "urn:uuid:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b"}) {
    // The violation is the second record of the third page, so get has to look past the first
    // record and pass on each page's cursor. It stops at the match: the cursor "c3" is never
    // requested.
    rows.push_back(
        {.name = form,
         .args = {"integrity", "get", form},
         .answers = {{"GET", "/v1/integrity-violations", json(200, pageBody({violationJson(nthId(101))}, "c1"))},
                     {"GET", "/v1/integrity-violations", json(200, pageBody({violationJson(nthId(102))}, "c2"))},
                     {"GET", "/v1/integrity-violations",
                      json(200, pageBody({violationJson(nthId(103)), violationJson(kViolation)}, "c3"))}},
         .out = kHeader + kRow,
         .sent = {{.method = "GET", .path = "/v1/integrity-violations", .rawQuery = ""},
                  {.method = "GET", .path = "/v1/integrity-violations", .rawQuery = "cursor=c1"},
                  {.method = "GET", .path = "/v1/integrity-violations", .rawQuery = "cursor=c2"}}});
  }
  testkit::expectRuns(rows);
}

// Both an empty body and a last page without a cursor mean that there is nothing more to search.
// The id is typed without dashes, and the message shows it in the dashed lower-case form.
TEST(IntegrityGet, NotFound) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
  };
  const Case cases[] = {
      {"an empty body on the first page", {""}},
      {"the list ends", {pageBody({violationJson(nthId(101))}, "c1"), pageBody({violationJson(nthId(102))})}},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<testkit::Route> answers;
    // One answer is queued per page, in the order in which the command asks for them.
    for (const auto& p : c.pages) answers.push_back({"GET", "/v1/integrity-violations", json(200, p)});
    rows.push_back(
        {.name = c.name,
         .args = {"integrity", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"},
         .answers = answers,
         .status = 1,
         .err = "ondrik: integrity get: no integrity violation with id 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"});
  }
  testkit::expectRuns(rows);
}

TEST(IntegrityGet, StopsAfterAThousandPages) {
  FakeControlPlane api;
  int served = 0;
  // Every page has a cursor and none holds the wanted id, so the search could go on forever and
  // only the command's own limit ends it.
  api.always("GET", "/v1/integrity-violations", [&](const testkit::Request&) {
    ++served;
    return json(200, pageBody({violationJson(nthId(101))}, "c" + std::to_string(served)));
  });
  auto res = runCli(api, {"integrity", "get", kViolation});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: integrity get: no integrity violation with id 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n");
  // The count must be exact: the thousandth page is still fetched and no other follows. Reaching
  // the limit gives the same message as a plain miss.
  EXPECT_EQ(served, 1000);
}

TEST(IntegrityGet, BadIdentifierStopsBeforeAnyRequest) {
  // The message names "id" without dashes because the identifier is a positional argument, not a
  // flag.
  testkit::expectRuns({
      {.name = "nope",
       .args = {"integrity", "get", "nope"},
       .status = 1,
       .err = testkit::badUuidLine("id", "nope")},
  });
}

// Built from the canonical id, so the upper-case spelling typed in the next test only reaches this
// route if the command normalises it.
const std::string kAckPath = std::string("/v1/integrity-violations/") + kViolation + "/acknowledge";

// The reason is sent as typed, with quotes escaped for JSON. An empty one is accepted and still
// sent, since the flag only has to be present.
TEST(IntegrityAcknowledge, SendsTheReasonAsGivenAndPrintsTheUpdatedRow) {
  struct Case {
    const char* reason;
    std::string body;
  };
  const Case cases[] = {
      {"expected rebuild \"v2\"", R"({"reason":"expected rebuild \"v2\""})"},
      {"", R"({"reason":""})"},
  };
  for (const auto& c : cases) {
    // A new fake for each case keeps the request count below at one.
    FakeControlPlane api;
    // The record comes back with two more keys, which the table does not show.
    api.on("POST", kAckPath,
           json(200, violationJson(kViolation, "acknowledged",
                                   R"("acknowledge_reason":"ok","acknowledged_at":"2026-06-21T09:00:00Z",)")));
    auto res = runCli(api, {"integrity", "acknowledge", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B", "--reason", c.reason});
    EXPECT_EQ(res.status, 0) << res.err;
    // "acknowledged" is 12 characters long and sets the width of the STATUS column, which moves
    // DETECTED_AT to the right compared with kHeader.
    EXPECT_EQ(res.out, "ID                                    DOMAIN_ID                             "
                       "NODE_ID                               KIND    ARTIFACT_ID       STATUS        DETECTED_AT\n"
                           "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000001  "
                           "00000000-0000-4000-8000-000000000002  binary  /usr/bin/nodrune  acknowledged  "
                           "2026-06-19T11:41:52Z\n");
    auto reqs = api.requests("POST", kAckPath);
    // Has to stop the test on a mismatch, because reqs[0] is read next.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  }
}

// The first two rows fail locally and define no answer. The 409 ends with status 1, and as the
// problem has no detail, the line is made of its title and its code in parentheses.
TEST(IntegrityAcknowledge, Failures) {
  testkit::expectRuns({
      {.name = "no reason",
       .args = {"integrity", "acknowledge", kViolation},
       .status = 1,
       .err = "ondrik: required flag(s) \"reason\" not set\n"},
      {.name = "bad identifier",
       .args = {"integrity", "acknowledge", "x", "--reason", "r"},
       .status = 1,
       .err = testkit::badUuidLine("id", "x")},
      {.name = "already acknowledged",
       .args = {"integrity", "acknowledge", kViolation, "--reason", "r"},
       .answers = {{"POST", kAckPath, testkit::problem(409, R"({"title":"Conflict","status":409,"code":"not_open"})")}},
       .status = 1,
       .err = "ondrik: Conflict (not_open)\n"},
  });
}

}  // namespace
}  // namespace ondrik
