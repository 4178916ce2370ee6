// policy list and policy get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/policy/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using policytest::kPolicy;
using policytest::kProject;
using testkit::nthId;
using policytest::policyJson;
using testkit::json;

// Exercises the policy group's help, policy list and policy get, from the command line to the
// printed result. Rows script the answer to a single GET, mostly built by policyJson, and state
// the exact output. Text shows a few columns with the time turned to UTC, while json and yaml
// print the record with its times as received. Failure rows cover flags, argument words and an
// answer that cannot be decoded.
const std::string kListPath = "/v1/projects/" + std::string(kProject) + "/policies";
// Spaced for 36-character ids and for slugs and names no wider than their headings. Columns shrink
// when there are no rows, so the empty-page cases below spell out a narrower header.
const std::string kHeader =
    "ID                                    SLUG  DISPLAY_NAME  HEAD_REVISION_ID                      "
    "PROJECT_ID                            UPDATED_AT\n";

// Extra flags follow the required project flag; without an argument this is the plain list
// command.
std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"policy", "list", "--project-id", std::string(kProject)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The bare group word is not an error: it prints help on standard output and exits 0. One phrase
// is searched for, so the rest of the help text can change without touching this test.
TEST(PolicyGroup, HelpSaysWhatTheFamilyManages) {
  const auto res = testkit::runCli({"policy"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("Manage the L3/L4 connectivity Policies of one Project"), std::string::npos) << res.out;
}

// One page is fetched and its next_cursor is not followed: text leaves it out, json shows it. The
// second policy has no display_name member and the third has an empty one, and both print a dash.
// UPDATED_AT is moved to UTC and cut to whole seconds, so 13:41:52.75 at +02:00 prints as
// 11:41:52Z.
TEST(PolicyList, OnePageAsReceived) {
  testkit::expectRuns({
      {.name = "one row per policy with a dash for no name",
       .args = listArgs(),
       .answers = {{"GET", kListPath,
                    json(200, "{\"items\":[" + policyJson(kPolicy, "web") + "," + policyJson(nthId(1), "db", "") + "," +
                                  policyJson(nthId(2), "ops", R"("display_name":"",)") + "],\"next_cursor\":\"c2\"}")}},
       .out = kHeader +
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  web   Web tier      11111111-2222-4333-8444-555555555555  "
              "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  2026-06-19T11:41:52Z\n"
              "00000000-0000-4000-8000-000000000001  db    -             11111111-2222-4333-8444-555555555555  "
              "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  2026-06-19T11:41:52Z\n"
              "00000000-0000-4000-8000-000000000002  ops   -             11111111-2222-4333-8444-555555555555  "
              "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  2026-06-19T11:41:52Z\n"},
      {.name = "json is the page as received",
       .args = {"--output", "json", "policy", "list", "--project-id", std::string(kProject)},
       .answers = {{"GET", kListPath, json(200, R"({"items":[],"next_cursor":"c2"})")}},
       .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n"},
  });
}

// These cases cover the side where nothing is sent. An empty cursor counts as unset even though
// the flag was given, and a negative limit is dropped and not reported as an error, so the
// expected query is empty in each case.
TEST(PolicyList, SendsLimitAndCursorOnlyWhenSet) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {"neither", {}, ""},
      {"an empty cursor", {"--cursor", ""}, ""},
      {"negative limit", {"--limit", "-5"}, ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // An empty page prints the header line alone.
    rows.push_back({.name = c.name,
                    .args = listArgs(c.flags),
                    .answers = {{"GET", kListPath, json(200, R"({"items":[]})")}},
                    .out = "ID  SLUG  DISPLAY_NAME  HEAD_REVISION_ID  PROJECT_ID  UPDATED_AT\n",
                    .sent = {{.method = "GET", .path = kListPath, .rawQuery = c.query}}});
  }
  testkit::expectRuns(rows);
}

// The formats differ in how they treat what is absent. Text reduces the head revision to its id.
// Json omits members that have no value, here display_name, the head's correlation and parent ids
// and the rule's ports. Yaml writes such fields as null, as correlationid, parentid and ports
// show. Both records keep updated_at with its fraction and its +02:00 offset.
TEST(PolicyGet, RowJsonAndYaml) {
  const std::string path = policytest::policyPath();
  // The expected json runs in alphabetical key order at each level, and so does the yaml, which
  // drops the underscores from the names. A new field in the record therefore belongs at its
  // sorted place in both texts.
  testkit::expectRuns({
      // Any UUID spelling is sent canonical.
      {.name = "row",
       .args = {"policy", "get", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}", "--project-id",
                "urn:uuid:7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d"},
       .answers = {{"GET", path, json(200, policyJson(kPolicy, "web"))}},
       .out = kHeader + "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  web   Web tier      "
                        "11111111-2222-4333-8444-555555555555  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  "
                        "2026-06-19T11:41:52Z\n"},
      // The record's keys in its order; the absent name stays out, the head
      // revision and created_at appear.
      {.name = "json",
       .args = {"--output", "json", "policy", "get", std::string(kPolicy), "--project-id", std::string(kProject)},
       .answers = {{"GET", path, json(200, policyJson(kPolicy, "web", ""))}},
       .out = "{\n"
              "  \"created_at\": \"2026-06-01T09:00:00Z\",\n"
              "  \"head\": {\n"
              "    \"created_at\": \"2026-06-02T10:00:00Z\",\n"
              "    \"created_by\": \"22222222-3333-4444-8555-666666666666\",\n"
              "    \"id\": \"11111111-2222-4333-8444-555555555555\",\n"
              "    \"policy_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "    \"rules\": [\n"
              "      {\n"
              "        \"action\": \"allow\",\n"
              "        \"destination_cidr\": \"10.0.2.0/24\",\n"
              "        \"protocol\": \"tcp\",\n"
              "        \"source_cidr\": \"10.0.1.0/24\"\n"
              "      }\n"
              "    ],\n"
              "    \"selector\": {\n"
              "      \"destination\": \"role=db\",\n"
              "      \"source\": \"role=web\"\n"
              "    }\n"
              "  },\n"
              "  \"head_revision_id\": \"11111111-2222-4333-8444-555555555555\",\n"
              "  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "  \"project_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
              "  \"slug\": \"web\",\n"
              "  \"updated_at\": \"2026-06-19T13:41:52.75+02:00\"\n"
              "}\n"},
      // The embedded record under its type name, keyed by its field names.
      {.name = "yaml",
       .args = {"--output", "yaml", "policy", "get", std::string(kPolicy), "--project-id", std::string(kProject)},
       .answers = {{"GET", path, json(200, policyJson(kPolicy, "web"))}},
       .out = "policy:\n"
              "  createdat: 2026-06-01T09:00:00Z\n"
              "  displayname: Web tier\n"
              "  head:\n"
              "    correlationid: null\n"
              "    createdat: 2026-06-02T10:00:00Z\n"
              "    createdby: 22222222-3333-4444-8555-666666666666\n"
              "    id: 11111111-2222-4333-8444-555555555555\n"
              "    parentid: null\n"
              "    policyid: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
              "    rules:\n"
              "      - action: allow\n"
              "        destinationcidr: 10.0.2.0/24\n"
              "        ports: null\n"
              "        protocol: tcp\n"
              "        sourcecidr: 10.0.1.0/24\n"
              "    selector:\n"
              "      destination: role=db\n"
              "      source: role=web\n"
              "  headrevisionid: 11111111-2222-4333-8444-555555555555\n"
              "  id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
              "  projectid: 7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\n"
              "  slug: web\n"
              "  updatedat: 2026-06-19T13:41:52.75+02:00\n"},
  });
}

// A missing flag is reported before any id is looked at, and the project is judged before the
// policy, so the row with two bad ids names abc and not nope. A stray word after list exits 2 with
// a line that lacks the ondrik prefix, while bad ids exit 1. In the last row the request itself
// succeeds with 200, but its id x is not a UUID, so the command fails with a parse error about the
// answer.
TEST(PolicyReads, Failures) {
  const std::string p(kPolicy), pr(kProject);
  testkit::expectRuns({
      {.name = "no project",
       .args = {"policy", "get", p},
       .status = 1,
       .err = "ondrik: required flag(s) \"project-id\" not set\n"},
      {.name = "bad project before the bad id",
       .args = {"policy", "get", "nope", "--project-id", "abc"},
       .status = 1,
       .err = testkit::badUuidLine("--project-id", "abc")},
      {.name = "bad policy id",
       .args = {"policy", "get", "nope", "--project-id", pr},
       .status = 1,
       .err = testkit::badUuidLine("policy-id", "nope")},
      {.name = "list takes no words",
       .args = {"policy", "list", "x", "--project-id", pr},
       .status = 2,
       .err = "unknown command \"x\" for \"ondrik policy list\"\n"},
      {.name = "a malformed identifier in the answer",
       .args = {"policy", "get", p, "--project-id", pr},
       .answers = {{"GET", policytest::policyPath(), json(200, R"({"id":"x"})")}},
       .status = 1,
       .err = testkit::parseResponseLine("policy", testkit::uuidFault("x"))},
  });
}

}  // namespace
}  // namespace ondrik
