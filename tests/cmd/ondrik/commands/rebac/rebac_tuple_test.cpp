// rebac tuple add, list, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::expectRefusedLocally;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::nthId;
using testkit::pageBody;
using testkit::runCli;

// Canonical form, as the project_id query must carry it. The expected queries below spell it out
// again and have to change with it.
constexpr std::string_view kTupleProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
constexpr std::string_view kTuple = testkit::kId;
// Must stay above kTuplePath, which is built from it: strings at namespace scope in one source
// file are initialised in the order they are defined.
const std::string kTuplesPath = "/v1/authz/relation-tuples";
const std::string kTuplePath = kTuplesPath + "/" + std::string(kTuple);


// One tuple, created at 2026-06-19T13:41:52.5+02:00 (11:41:52 UTC).
std::string tupleJson(std::string_view id, std::string_view subject = "user:u-1") {
  // Doubled braces are fmt's escape for literal ones, and the subject goes in unescaped. The
  // answer has a caveat_name so that tests can show it is not printed.
  return fmt::format(R"({{"caveat_context":{{"zone":"eu"}},"created_at":"2026-06-19T13:41:52.5+02:00","id":"{}",)"
                     R"("relation":"viewer","resource":"project:p-1","subject":"{}","caveat_name":"ignored"}})",
                     id, subject);
}

// Fits subjects of up to 8 characters, such as "user:u-1". A longer one widens the column, so the
// --all row in the list test writes out its own table.
const std::string kTupleHeader = "ID                                    SUBJECT   RELATION  RESOURCE     CREATED_AT\n";
// The tuple's 13:41:52.5+02:00 becomes 11:41:52Z: converted to UTC, with the fraction dropped.
const std::string kRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  user:u-1  viewer    project:p-1  2026-06-19T11:41:52Z\n";
// Shared by add and update, whose bodies are the same when no caveat is given.
const std::string kTuplePlainBody = R"({"relation":"viewer","resource":"project:p-1","subject":"user:u-1"})";

// Works on its own copy of args, so a caller's list stays unchanged. Some calls pass the global
// --output flag first and the whole command as extra, which puts the flag ahead of the command.
std::vector<std::string> withFlags(std::vector<std::string> args, const std::vector<std::string>& extra) {
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A complete add command; extra flags go last. Its body is kTuplePlainBody when extra is empty.
std::vector<std::string> addArgs(std::vector<std::string> extra = {}) {
  return withFlags({"rebac", "tuple", "add", "--project", std::string(kTupleProject), "--subject", "user:u-1",
                    "--relation", "viewer", "--resource", "project:p-1"},
                   extra);
}

// A complete update command. Unlike add it takes the tuple's id as a positional argument and has
// no --project.
std::vector<std::string> updateArgs(std::vector<std::string> extra = {}) {
  return withFlags({"rebac", "tuple", "update", std::string(kTuple), "--subject", "user:u-1", "--relation", "viewer",
                    "--resource", "project:p-1"},
                   extra);
}

// The group alone prints help and succeeds, without a control plane to talk to.
TEST(RebacTupleGroup, HelpNamesTheTuples) {
  auto res = runCli({"rebac", "tuple"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("Manage ReBAC relation tuples"), std::string::npos) << res.out;
}

// The project travels in the query and not in the body, so both are compared for each row.
TEST(RebacTupleAdd, SendsTheProjectAsAQueryAndTheTupleAsTyped) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // Empty values are not all treated alike: an empty caveat name is left out, but an empty
  // relation is sent, and a null context goes out as null. References keep their spaces and
  // capitals, while the project is the one value rewritten: 32 upper-case digits become the
  // hyphenated lower-case form in the query.
  const Case cases[] = {
      {"plain", addArgs(), kTuplePlainBody},
      {"empty caveat name left out", addArgs({"--caveat-name", ""}), kTuplePlainBody},
      {"caveat name and context",
       addArgs({"--caveat-name", "ip_allowlist", "--caveat-context", R"({"zone":"eu","cidrs":["10.0.0.0/8"]})"}),
       R"({"caveat_context":{"cidrs":["10.0.0.0/8"],"zone":"eu"},"caveat_name":"ip_allowlist",)"
       R"("relation":"viewer","resource":"project:p-1","subject":"user:u-1"})"},
      {"null caveat context", addArgs({"--caveat-context", "null"}),
       R"({"caveat_context":null,"relation":"viewer","resource":"project:p-1","subject":"user:u-1"})"},
      {"references exactly as typed",
       {"rebac", "tuple", "add", "--project", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D", "--subject", " User:U-1 ",
        "--relation", "", "--resource", "not a reference"},
       R"({"relation":"","resource":"not a reference","subject":" User:U-1 "})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The table is built from the answer, so it is the same for each case, including the one that
    // sends " User:U-1 ".
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", kTuplesPath, json(201, tupleJson(kTuple))}},
                    .out = kTupleHeader + kRow,
                    .sent = {{.method = "POST",
                              .path = kTuplesPath,
                              .rawQuery = "project_id=7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d",
                              .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// The output is compared whole, so an extra key such as caveat_name would fail the test.
TEST(RebacTupleAdd, JsonShowsTheCaveatContextButNoCaveatName) {
  FakeControlPlane api;
  // The answer's caveat_name is "ignored" and the command's is "ip_allowlist"; neither may appear
  // in the output. The created_at keeps its offset here, unlike in the text table.
  api.on("POST", kTuplesPath, json(201, tupleJson(kTuple)));
  auto res = runCli(api, withFlags({"--output", "json"}, addArgs({"--caveat-name", "ip_allowlist"})));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"caveat_context\": {\n"
            "    \"zone\": \"eu\"\n"
            "  },\n"
            "  \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
            "  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
            "  \"relation\": \"viewer\",\n"
            "  \"resource\": \"project:p-1\",\n"
            "  \"subject\": \"user:u-1\"\n"
            "}\n");
}

// Shows which fault is reported when a command holds several, and that none of them needs a
// server.
TEST(RebacTupleAdd, LocalFaultsComeBeforeAnyRequest) {
  const std::string badCaveat = "ondrik: caveat-context: not a valid JSON object: ";
  // The first command has both a bad project and a bad context; the project is reported, with
  // status 1. A bad context on its own gives status 2. In the last command the project is valid,
  // so the missing flags are what stops it, listed alphabetically.
  testkit::expectLocalFaults({
      // The project's flag is named without its dashes.
      {{"rebac", "tuple", "add", "--project", "p-1", "--subject", "s", "--relation", "r", "--resource", "x",
        "--caveat-context", "[]"},
       1, testkit::badUuidLine("project", "p-1")},
      {addArgs({"--caveat-context", "[1]"}), 2,
       badCaveat + testkit::notAnObject("[1]") + "\n"},
      {{"rebac", "tuple", "add", "--project", std::string(kTupleProject)},
       1, "ondrik: required flag(s) \"relation\", \"resource\", \"subject\" not set\n"},
  });
}

TEST(RebacTupleAdd, AnswersThatFail) {
  // Add accepts 201 alone: a 200 is reported as an HTTP error that quotes its body. With the right
  // status the body must still decode, and "yesterday" is not a timestamp.
  testkit::expectRuns({
      {.name = "200 is not the accepted status",
       .args = addArgs(),
       .answers = {{"POST", kTuplesPath, json(200, "{}")}},
       .status = 1,
       .err = "ondrik: HTTP 200: {}\n"},
      {.name = "undecodable body",
       .args = addArgs(),
       .answers = {{"POST", kTuplesPath, json(201, R"({"created_at":"yesterday"})")}},
       .status = 1,
       .err = testkit::parseResponseLine("rebac", testkit::timeFault("yesterday"))},
  });
}

// The smallest valid list command; paging flags are added by the rows.
std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  return withFlags({"rebac", "tuple", "list", "--project", std::string(kTupleProject)}, extra);
}

// Covers one page, gathering several pages, empty bodies and a failure part of the way through.
TEST(RebacTupleList, Pages) {
  const std::string project = "project_id=7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
  // Needs no capture, since kTuplesPath has static storage.
  auto get = [](std::string query) {
    return testkit::Sent{.method = "GET", .path = kTuplesPath, .rawQuery = std::move(query)};
  };
  // A single page in JSON keeps next_cursor, so the caller can go on from there. The time stays as
  // the server wrote it.
  const std::string onePageJson =
      "{\n"
      "  \"items\": [\n"
      "    {\n"
      "      \"caveat_context\": {\n"
      "        \"zone\": \"eu\"\n"
      "      },\n"
      "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
      "      \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
      "      \"relation\": \"viewer\",\n"
      "      \"resource\": \"project:p-1\",\n"
      "      \"subject\": \"user:u-1\"\n"
      "    }\n"
      "  ],\n"
      "  \"next_cursor\": \"c2\"\n"
      "}\n";
  std::vector<testkit::RunCase> rows;
  // A negative limit is not sent.
  const std::vector<std::pair<std::string, std::string>> onePage{{"text", kTupleHeader + kRow}, {"json", onePageJson}};
  // Both formats run the same command against the same answer. Of its two paging flags only the
  // cursor reaches the query; --limit -5 is dropped.
  for (const auto& [format, out] : onePage) {
    rows.push_back({.name = "one page in " + format,
                    .args = withFlags({"--output", format}, listArgs({"--limit", "-5", "--cursor", "c1"})),
                    .answers = {{"GET", kTuplesPath, json(200, pageBody({tupleJson(kTuple)}, "c2"))}},
                    .out = out,
                    .sent = {get("cursor=c1&" + project)}});
  }
  // The three requests carry no cursor, then c1, then c2, each with the same limit and project.
  // The column widths fit the longest subject on any page, "group:g-1#member", so the first row is
  // already padded for a value that arrives with the second page.
  rows.push_back(
      {.name = "--all gathers every page until the cursor runs out",
       .args = listArgs({"--all", "--limit", "1"}),
       .answers = {{"GET", kTuplesPath, json(200, pageBody({tupleJson(kTuple)}, "c1"))},
                   {"GET", kTuplesPath, json(200, pageBody({tupleJson(nthId(2), "group:g-1#member")}, "c2"))},
                   // An empty next cursor ends the loop like an absent one.
                   {"GET", kTuplesPath,
                    json(200, R"({"items":[)" + tupleJson(nthId(3), "user:u-3") + R"(],"next_cursor":""})")}},
       .out = "ID                                    SUBJECT           RELATION  RESOURCE     CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  user:u-1          viewer    project:p-1  2026-06-19T11:41:52Z\n"
              "00000000-0000-4000-8000-000000000002  group:g-1#member  viewer    project:p-1  2026-06-19T11:41:52Z\n"
              "00000000-0000-4000-8000-000000000003  user:u-3          viewer    project:p-1  2026-06-19T11:41:52Z\n",
       .sent = {get("limit=1&" + project), get("cursor=c1&limit=1&" + project), get("cursor=c2&limit=1&" + project)}});
  // The first page's cursor c1 is used for the second request and then left out of the output.
  // With no items gathered, the list prints as null.
  rows.push_back(
      {.name = "--all in json has no next cursor",
       .args = withFlags({"--output", "json"}, listArgs({"--all"})),
       .answers = {{"GET", kTuplesPath, json(200, pageBody({}, "c1"))}, {"GET", kTuplesPath, json(200, pageBody({}))}},
       .out = "{\n  \"items\": null\n}\n"});
  // A 200 with no body at all is accepted as a page without items or cursor; it is not a parse
  // error.
  rows.push_back({.name = "an empty body is an empty list in text",
                  .args = withFlags({"--output", "text"}, listArgs()),
                  .answers = {{"GET", kTuplesPath, json(200, "")}},
                  .out = "ID  SUBJECT  RELATION  RESOURCE  CREATED_AT\n"});
  // JSON shows the same empty body as a null list, the form that --all gives when it gathers
  // nothing.
  rows.push_back({.name = "an empty body is an empty list in json",
                  .args = withFlags({"--output", "json"}, listArgs()),
                  .answers = {{"GET", kTuplesPath, json(200, "")}},
                  .out = "{\n  \"items\": null\n}\n"});
  // The first page is good and the second holds the malformed id "x". The tuple already received
  // is not printed, so a reader of stdout cannot take half a list for a whole one.
  rows.push_back({.name = "a failing later page prints nothing",
                  .args = listArgs({"--all"}),
                  .answers = {{"GET", kTuplesPath, json(200, pageBody({tupleJson(kTuple)}, "c1"))},
                              {"GET", kTuplesPath, json(200, R"({"items":[{"id":"x"}]})")}},
                  .status = 1,
                  .err = testkit::parseResponseLine("rebac", testkit::uuidFault("x"))});
  testkit::expectRuns(rows);
}

TEST(RebacTupleList, LocalFaults) {
  // As with add, the message calls the flag "project", without dashes.
  expectRefusedLocally({"rebac", "tuple", "list", "--project", "nope"}, 1, testkit::badUuidLine("project", "nope"));
}

// The body names subject, relation and resource each time, even if only the caveat is meant to
// change.
TEST(RebacTupleUpdate, RestatesTheWholeTuple) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // An empty caveat object is sent as {}, not left out.
  const Case cases[] = {
      {"plain", updateArgs(), kTuplePlainBody},
      {"caveat", updateArgs({"--caveat-name", "office_hours", "--caveat-context", "{}"}),
       R"({"caveat_context":{},"caveat_name":"office_hours","relation":"viewer","resource":"project:p-1",)"
       R"("subject":"user:u-1"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The empty query is written out because add differs: update sends no project_id and finds the
    // tuple by its id alone.
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"PATCH", kTuplePath, json(200, tupleJson(kTuple))}},
                    .out = kTupleHeader + kRow,
                    .sent = {{.method = "PATCH", .path = kTuplePath, .rawQuery = "", .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(RebacTupleUpdate, Failures) {
  // All required flags are present, so the bad id is the only fault left to report.
  expectRefusedLocally({"rebac", "tuple", "update", "t-1", "--subject", "s", "--relation", "r", "--resource", "x"}, 1,
                       testkit::badUuidLine("id", "t-1"));
  // A partial update does not exist: all three references are required.
  expectRefusedLocally({"rebac", "tuple", "update", std::string(kTuple), "--relation", "editor"}, 1,
                       "ondrik: required flag(s) \"resource\", \"subject\" not set\n");
  // "eu" in quotes is valid JSON but not an object, so it is refused like broken text, with status
  // 2.
  expectRefusedLocally(updateArgs({"--caveat-context", "\"eu\""}), 2,
                       "ondrik: caveat-context: not a valid JSON object: " + testkit::notAnObject("\"eu\"") + "\n");
}

TEST(RebacTupleDelete, LocalFaults) {
  // The malformed id is refused even though --yes is given.
  expectRefusedLocally({"--yes", "rebac", "tuple", "delete", "not-a-uuid"}, 1,
                       testkit::badUuidLine("id", "not-a-uuid"));
  // Two arguments are refused for their number: neither "a" nor "b" is a UUID, but the message is
  // about the count.
  expectRefusedLocally({"--yes", "rebac", "tuple", "delete", "a", "b"}, 1, "ondrik: accepts 1 arg(s), received 2\n");
}

TEST(RebacTupleDelete, Answers) {
  // Shared by both rows, so the outcomes differ through the server's answer alone.
  const std::vector<std::string> args{"rebac", "tuple", "delete", std::string(kTuple), "--yes"};
  // Delete sends no body and no project_id; the path identifies the tuple.
  const testkit::Sent sent{.method = "DELETE", .path = kTuplePath};
  // Only 204 counts as success. A 200 ends with status 1 and quotes the body, although the request
  // did go out, as the expected request in both rows shows.
  testkit::expectRuns({
      {.name = "204 is silent", .args = args, .answers = {{"DELETE", kTuplePath, testkit::empty(204)}}, .sent = {sent}},
      {.name = "200 is an unexpected status",
       .args = args,
       .answers = {{"DELETE", kTuplePath, json(200, tupleJson(kTuple))}},
       .status = 1,
       .err = "ondrik: HTTP 200: " + tupleJson(kTuple) + "\n",
       .sent = {sent}},
  });
}

}  // namespace
}  // namespace ondrik
