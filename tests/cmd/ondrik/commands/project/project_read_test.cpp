// project list and project get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cmd/ondrik/commands/project/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using projecttest::kDomain;
using projecttest::kHeader;
using projecttest::kProject;
using projecttest::kWebRow;
using testkit::nthId;
using projecttest::projectJson;
using testkit::json;
using testkit::pageBody;

// What the second page's Project looks like as text: the id is nthId(2), and the created_at from
// projectJson, 13:41:52.5+02:00, is shown in UTC without its fraction as 11:41:52Z. "Beta" is
// padded to the 12 characters of DISPLAY_NAME plus a gap of two, so the row lines up under
// kHeader.
const std::string kBetaRow =
    "00000000-0000-4000-8000-000000000002  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  beta  Beta          "
    "2026-06-19T11:41:52Z\n";

// The group without a verb prints its help on stdout and exits 0. Only one sentence is looked for,
// so the rest of the help text may change freely.
TEST(Project, TheGroupNamesItsEndpoints) {
  const auto res = testkit::runCli({"project"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("Manage Projects through the /v1/projects endpoints"), std::string::npos) << res.out;
}

TEST(ProjectList, AllAndOnePage) {
  // Builds one expected GET. The expected queries list their keys alphabetically: cursor,
  // domain_id, limit.
  const auto get = [](std::string query) {
    return testkit::Sent{.method = "GET", .path = "/v1/projects", .rawQuery = std::move(query)};
  };
  // The flag is typed as 32 upper-case digits, but the query must carry the canonical lower-case
  // form with hyphens.
  const std::string domain = "domain_id=" + std::string(kDomain);
  // With --all the client asks again while a page brings a next cursor: the first answer hands out
  // c1, the second request repeats the filter and limit with cursor=c1, and the page without a
  // cursor ends the loop under a single header. The JSON rows differ in shape too: one empty page
  // stays [], while gathering two empty pages gives null and drops empty_reason and next_cursor.
  testkit::expectRuns({
      {.name = "--all sends the domain filter on every page",
       .args = {"project", "list", "--all", "--limit", "1", "--domain", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D"},
       .answers = {{"GET", "/v1/projects",
                    json(200, pageBody({projectJson(kProject, "web")}, "c1"))},
                   {"GET", "/v1/projects", json(200, pageBody({projectJson(nthId(2), "beta", "Beta")}))}},
       .out = kHeader + kWebRow + kBetaRow,
       .sent = {get(domain + "&limit=1"), get("cursor=c1&" + domain + "&limit=1")}},
      // JSON keeps the page fields unless --all.
      {.name = "json: one page as received",
       .args = {"--output", "json", "project", "list"},
       .answers = {{"GET", "/v1/projects",
                    json(200, pageBody({}, "c9", R"("empty_reason":"no_rebac_membership")"))}},
       .out = "{\n  \"empty_reason\": \"no_rebac_membership\",\n  \"items\": [],\n  \"next_cursor\": \"c9\"\n}\n"},
      {.name = "json: all pages, the items alone",
       .args = {"--output", "json", "project", "list", "--all"},
       .answers = {{"GET", "/v1/projects",
                    json(200, pageBody({}, "c1", R"("empty_reason":"no_rebac_membership")"))},
                   {"GET", "/v1/projects", json(200, pageBody({}))}},
       .out = "{\n  \"items\": null\n}\n"},
  });
}

// Flags holding an empty or negative value behave as if they had not been given.
TEST(ProjectList, WithoutFilterOrPagingSendsNoQuery) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
  };
  // Both rows expect the same empty query. An empty --domain therefore has to skip the UUID check
  // that refuses "acme" in MalformedDomainSendsNothing.
  const Case cases[] = {
      {"no flags", {}},
      {"empty domain, negative limit, empty cursor", {"--domain", "", "--limit", "-5", "--cursor", ""}},
  };
  // With no rows to widen the columns, the expected header is only as wide as its titles, which is
  // why kHeader, padded for 36-character ids, is not used here.
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"project", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // An empty 200 body is an empty page: the header alone.
    rows.push_back({.name = c.name,
                    .args = args,
                    .answers = {{"GET", "/v1/projects", json(200, "")}},
                    .out = "ID  DOMAIN  SLUG  DISPLAY_NAME  CREATED_AT\n",
                    .sent = {{.method = "GET", .path = "/v1/projects", .rawQuery = ""}}});
  }
  testkit::expectRuns(rows);
}

// The message names the flag with its dashes, and the run ends with status 1.
TEST(ProjectList, MalformedDomainSendsNothing) {
  testkit::expectLocalFaults({
      {"bad Domain", {"project", "list", "--domain", "acme"}, 1, testkit::badUuidLine("--domain", "acme")},
  });
}

// The server's problems: EveryVerb/VerbExchange.SharesTheFrameFailures.
TEST(ProjectGet, RowAndYaml) {
  // The path holds the canonical id. The first row types it without hyphens, so an id passed on as
  // typed would miss the scripted answer.
  const std::string path = "/v1/projects/" + std::string(kProject);
  // The text row shows created_at in UTC, while YAML keeps the offset and the half second as
  // received. YAML keys are lower case without underscores, and the answer's extra "later" member
  // does not appear.
  testkit::expectRuns({
      {.name = "found",
       .args = {"project", "get", "0190a5b23c4d7e8f9a0b1c2d3e4f5a6b"},
       .answers = {{"GET", path, json(200, projectJson(kProject, "web"))}},
       .out = kHeader + kWebRow},
      // YAML holds the description and the sub-range.
      {.name = "yaml",
       .args = {"--output", "yaml", "project", "get", std::string(kProject)},
       .answers = {{"GET", path, json(200, projectJson(kProject, "web"))}},
       .out = "projectresponse:\n"
              "  createdat: 2026-06-19T13:41:52.5+02:00\n"
              "  description: front end\n"
              "  domainid: 7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\n"
              "  id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
              "  name: Web Tier\n"
              "  slug: web\n"
              "  subrangecidr: 10.20.1.0/24\n"
              "  updatedat: 2026-06-20T08:00:00Z\n"},
  });
}

}  // namespace
}  // namespace ondrik
