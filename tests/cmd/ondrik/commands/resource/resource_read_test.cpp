// resource list, get and delete against the fake control plane.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/cmd/ondrik/commands/resource/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using resourcetest::adoptedJson;
using resourcetest::kHeader;
using resourcetest::kProject;
using resourcetest::kProvisionedRow;
using resourcetest::kResource;
using resourcetest::provisionedJson;
using resourcetest::resourcePath;
using resourcetest::resourcesPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

TEST(ResourceList, OnePageWithAnEmptyPhaseForAdoptedResources) {
  FakeControlPlane api;
  api.on("GET", resourcesPath(),
         json(200, fmt::format(R"({{"items":[{},{}],"next_cursor":"c2"}})", provisionedJson("Ready"),
                               adoptedJson("00000000-0000-4000-8000-000000000002"))));
  auto res = runCli({"resource", "list", "--project-id", std::string(kProject), "--limit", "2", "--cursor", "c1"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "ID                                    PROJECT_ID                            KIND         ORIGIN       "
            "PHASE  CREATED_AT\n"
            "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  k8s-cluster  provisioned  "
            "Ready  2026-06-19T11:41:52Z\n"
            "00000000-0000-4000-8000-000000000002  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  vm           adopted             "
            "2026-06-01T09:00:00Z\n");
  auto reqs = api.requests("GET", resourcesPath());
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].queryValue("limit"), std::optional<std::string>("2"));
  EXPECT_EQ(reqs[0].queryValue("cursor"), std::optional<std::string>("c1"));
  EXPECT_EQ(reqs[0].query.size(), 2u);
}

TEST(ResourceList, BodiesOfOnePage) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no items: the header alone", {}, R"({"items":[]})", 0, "ID  PROJECT_ID  KIND  ORIGIN  PHASE  CREATED_AT\n", ""},
      {"json keeps the next cursor", {"--output", "json"}, R"({"items":[],"next_cursor":"c2"})", 0,
       "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n", ""},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", resourcesPath(), json(200, c.body));
    std::vector<std::string> args{"resource", "list", "--project-id", std::string(kProject), "--limit", "0"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    auto reqs = api.requests("GET", resourcesPath());
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].rawQuery, "") << c.name;
  }
}

TEST(ResourceList, LocalFaultsSendNothing) {
  testkit::expectLocalFaults({
      {"bad project", {"resource", "list", "--project-id", "nope"}, 1, "ondrik: --project-id: invalid UUID length: 4\n"},
      {"no --all", {"resource", "list", "--project-id", std::string(kProject), "--all"}, 2, "unknown flag: --all\n"},
  });
}

TEST(ResourceGet, PrintsTheRow) {
  FakeControlPlane api;
  api.on("GET", resourcePath(), json(200, provisionedJson()));
  auto res = runCli({"resource", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + kProvisionedRow);
  EXPECT_EQ(res.err, "");
}

TEST(ResourceGet, Failures) {
  testkit::expectLocalFaults({{"bad identifier", {"resource", "get", "r-1"}, "ondrik: id: invalid UUID length: 3\n"}});
}

TEST(ResourceDelete, AnswersAndTheTeardownLine) {
  const std::string teardown =
      "resource delete accepted: provisioned teardown queued, poll /v1/resources/0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b "
      "for phase progression\n";
  struct Case {
    const char* name;
    testkit::Answer answer;
    int status;
    std::string err;  // the whole line, or its start when it ends without a newline
  };
  const Case cases[] = {
      {"204: silent", testkit::empty(204), 0, ""},
      {"202 without a body", json(202, ""), 0, teardown},
      {"202 with the Resource, not shown", json(202, provisionedJson("Deprovisioning")), 0, teardown},
      {"202 with a body that is not JSON", testkit::raw(202, "text/plain", "queued"), 1,
       "ondrik: resource: parse response: "},
      {"200 is not accepted", json(200, provisionedJson()), 1, "ondrik: HTTP 200: "},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("DELETE", resourcePath(), c.answer);
    // The identifier goes out canonical, and the line names it so.
    auto res = runCli({"--yes", "resource", "delete", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"});
    EXPECT_EQ(res.status, c.status) << c.name;
    if (c.err.empty() || c.err.ends_with("\n")) {
      EXPECT_EQ(res.err, c.err) << c.name;
    } else {
      EXPECT_TRUE(res.err.starts_with(c.err)) << c.name << ": " << res.err;
      EXPECT_EQ(res.err.find("teardown"), std::string::npos) << c.name;
    }
    EXPECT_EQ(res.out, "") << c.name;
    EXPECT_EQ(api.requests("DELETE", resourcePath()).size(), 1u) << c.name;
  }
}

TEST(ResourceDelete, RefusesWithoutYesBeforeLookingAtTheIdentifier) {
  testkit::expectLocalFaults({
      {"refusal first", {"resource", "delete", "not-a-uuid"}, 1,
       "ondrik: resource delete: refusing without --yes (destructive operation)\n"},
      {"identifier after --yes", {"resource", "delete", "not-a-uuid", "--yes"}, 1,
       "ondrik: id: invalid UUID length: 10\n"},
  });
}

TEST(ResourceFamily, AloneItPrintsItsHelp) {
  auto res = runCli({"resource"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("/v1/projects/{project_id}/resources"), std::string::npos) << res.out;
  for (const char* verb : {"create", "adopt", "list", "get", "delete"})
    EXPECT_NE(res.out.find(std::string("  ") + verb), std::string::npos) << verb;
}

}  // namespace
}  // namespace ondrik
