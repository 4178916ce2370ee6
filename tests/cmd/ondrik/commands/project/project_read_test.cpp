// project list and project get against the fake control plane.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/project/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using projecttest::kDomain;
using projecttest::kHeader;
using projecttest::kProject;
using projecttest::kWebRow;
using projecttest::nthId;
using projecttest::pageJson;
using projecttest::projectJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kBetaRow =
    "00000000-0000-4000-8000-000000000002  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  beta  Beta          "
    "2026-06-19T11:41:52Z\n";

TEST(ProjectList, AllSendsTheDomainFilterOnEveryPage) {
  FakeControlPlane api;
  api.on("GET", "/v1/projects", json(200, pageJson({projectJson(kProject, "web")}, R"(,"next_cursor":"c1")")));
  api.on("GET", "/v1/projects", json(200, pageJson({projectJson(nthId(2), "beta", "Beta")})));
  auto res = runCli({"project", "list", "--all", "--limit", "1", "--domain", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + kWebRow + kBetaRow);
  auto reqs = api.requests("GET", "/v1/projects");
  ASSERT_EQ(reqs.size(), 2u);
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].queryValue("domain_id"), std::optional<std::string>(kDomain)) << i;
    EXPECT_EQ(reqs[i].queryValue("limit"), std::optional<std::string>("1")) << i;
  }
  EXPECT_EQ(reqs[0].queryValue("cursor"), std::nullopt);
  EXPECT_EQ(reqs[1].queryValue("cursor"), std::optional<std::string>("c1"));
  EXPECT_EQ(reqs[1].query.size(), 3u);
}

TEST(ProjectList, JsonKeepsThePageFieldsUnlessAll) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> pages;
    std::string out;
  };
  const std::string item = projectJson(kProject, "web");
  const Case cases[] = {
      {"one page as received",
       {},
       {pageJson({}, R"(,"next_cursor":"c9","empty_reason":"no_rebac_membership")")},
       "{\n  \"empty_reason\": \"no_rebac_membership\",\n  \"items\": [],\n  \"next_cursor\": \"c9\"\n}\n"},
      {"all pages: the items alone",
       {"--all"},
       {pageJson({}, R"(,"next_cursor":"c1","empty_reason":"no_rebac_membership")"), pageJson({})},
       "{\n  \"items\": null\n}\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    for (const auto& p : c.pages) api.on("GET", "/v1/projects", json(200, p));
    std::vector<std::string> args{"--output", "json", "project", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
  }
}

TEST(ProjectList, WithoutFilterOrPagingSendsNoQuery) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"no flags", {}},
      {"empty domain, negative limit, empty cursor", {"--domain", "", "--limit", "-5", "--cursor", ""}},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    // An empty 200 body is an empty page: the header alone.
    api.on("GET", "/v1/projects", json(200, ""));
    std::vector<std::string> args{"project", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "ID  DOMAIN  SLUG  DISPLAY_NAME  CREATED_AT\n") << c.name;
    auto reqs = api.requests("GET", "/v1/projects");
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].rawQuery, "") << c.name;
  }
}

TEST(ProjectList, MalformedDomainSendsNothing) {
  testkit::expectLocalFaults({
      {"bad Domain", {"project", "list", "--domain", "acme"}, 1, "ondrik: --domain: invalid UUID length: 4\n"},
      {"all with a cursor", {"project", "list", "--all", "--cursor", "c1"}, 1,
       "ondrik: if any flags in the group [all cursor] are set none of the others can be; [all cursor] were all "
       "set\n"},
  });
}

// The server's problems: ProjectVerbs.StandardFailures.
TEST(ProjectGet, PrintsTheRow) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"found", json(200, projectJson(kProject, "web")), 0, kHeader + kWebRow, ""},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", "/v1/projects/" + std::string(kProject), c.answer);
    auto res = runCli({"project", "get", "0190a5b23c4d7e8f9a0b1c2d3e4f5a6b"});
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
  }
}

TEST(ProjectGet, YamlHoldsTheDescriptionAndSubRange) {
  FakeControlPlane api;
  api.on("GET", "/v1/projects/" + std::string(kProject), json(200, projectJson(kProject, "web")));
  auto res = runCli({"--output", "yaml", "project", "get", std::string(kProject)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "projectresponse:\n"
            "  createdat: 2026-06-19T13:41:52.5+02:00\n"
            "  description: front end\n"
            "  domainid: 7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\n"
            "  id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
            "  name: Web Tier\n"
            "  slug: web\n"
            "  subrangecidr: 10.20.1.0/24\n"
            "  updatedat: 2026-06-20T08:00:00Z\n");
}

TEST(ProjectFamily, AloneItPrintsItsHelp) {
  auto res = runCli({"project"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("Manage Projects through the /v1/projects endpoints"), std::string::npos) << res.out;
  for (const char* verb : {"create", "list", "get", "update", "delete"})
    EXPECT_NE(res.out.find(std::string("  ") + verb), std::string::npos) << verb;
}

}  // namespace
}  // namespace ondrik
