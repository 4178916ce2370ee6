// blueprint list and blueprint get against the fake control plane.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/blueprint/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using blueprinttest::blueprintJson;
using blueprinttest::blueprintPath;
using blueprinttest::kBlueprint;
using blueprinttest::versionJson;
using blueprinttest::versionsMember;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

TEST(BlueprintGet, OneRowPerVersion) {
  struct Case {
    const char* name;
    std::string versions;
    std::string out;
  };
  const std::string noVersion =
      "ID                                    SLUG         DISPLAY_NAME        STATUS  VERSION  PROVIDER_KINDS\n"
      "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active           \n";
  const Case cases[] = {
      {"three versions",
       versionsMember({versionJson("1.0.0"), versionJson("1.1.0", R"(["hetzner"])"), versionJson("2.0.0", "[]")}),
       "ID                                    SLUG         DISPLAY_NAME        STATUS  VERSION  PROVIDER_KINDS\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active  1.0.0    aws,gcp\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active  1.1.0    hetzner\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active  2.0.0    \n"},
      {"no versions member", "", noVersion},
      {"an empty versions array", versionsMember({}), noVersion},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", blueprintPath(), json(200, blueprintJson(kBlueprint, c.versions)));
    auto res = runCli({"blueprint", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
  }
}

TEST(BlueprintGet, JsonCarriesTheVersionsWithTheirSchema) {
  FakeControlPlane api;
  api.on("GET", blueprintPath(), json(200, blueprintJson(kBlueprint, versionsMember({versionJson("1.0.0")}))));
  auto res = runCli({"--output", "json", "blueprint", "get", std::string(kBlueprint)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"created_at\": \"2026-06-01T09:00:00Z\",\n"
            "  \"display_name\": \"Kubernetes cluster\",\n"
            "  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
            "  \"slug\": \"k8s-cluster\",\n"
            "  \"status\": \"active\",\n"
            "  \"updated_at\": \"2026-06-02T09:00:00Z\",\n"
            "  \"versions\": [\n"
            "    {\n"
            "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
            "      \"injection_strategy\": \"helm-values\",\n"
            "      \"parameter_schema\": [\n"
            "        {\n"
            "          \"default\": 3,\n"
            "          \"name\": \"replicas\",\n"
            "          \"required\": false,\n"
            "          \"type\": \"integer\"\n"
            "        }\n"
            "      ],\n"
            "      \"provider_kinds\": [\n"
            "        \"aws\",\n"
            "        \"gcp\"\n"
            "      ],\n"
            "      \"version\": \"1.0.0\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(BlueprintGet, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<testkit::Answer> answer;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"bad identifier", {"blueprint", "get", "k8s-cluster"}, std::nullopt, 1, "ondrik: id: invalid UUID length: 11\n"},
      {"undecodable body", {"blueprint", "get", std::string(kBlueprint)}, json(200, R"({"id":7})"), 1,
       "ondrik: blueprint: parse response: "},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    if (c.answer) api.on("GET", blueprintPath(), *c.answer);
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_TRUE(res.err.starts_with(c.err)) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

const std::string kListHeader = "ID                                    SLUG         DISPLAY_NAME        STATUS  CREATED_AT\n";
const std::string kListRow1 =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active  2026-06-01T09:00:00Z\n";
const std::string kListRow2 =
    "00000000-0000-4000-8000-000000000002  vm-fleet     Kubernetes cluster  active  2026-06-01T09:00:00Z\n";

TEST(BlueprintList, AllFollowsTheCursorAndTheTableShowsNoVersions) {
  FakeControlPlane api;
  api.on("GET", "/v1/blueprints",
         json(200, R"({"items":[)" + blueprintJson(kBlueprint, versionsMember({versionJson("1.0.0")})) +
                       R"(],"next_cursor":"c1"})"));
  api.on("GET", "/v1/blueprints",
         json(200, R"({"items":[)" + blueprintJson("00000000-0000-4000-8000-000000000002", "", "vm-fleet") + "]}"));
  auto res = runCli({"blueprint", "list", "--all", "--limit", "1"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kListHeader + kListRow1 + kListRow2);
  auto reqs = api.requests("GET", "/v1/blueprints");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].rawQuery, "limit=1");
  EXPECT_EQ(reqs[1].rawQuery, "cursor=c1&limit=1");
}

TEST(BlueprintList, PageBodies) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> pages;
    std::string out;
  };
  const Case cases[] = {
      {"an empty body is an empty page", {}, {""}, "ID  SLUG  DISPLAY_NAME  STATUS  CREATED_AT\n"},
      {"json keeps the next cursor of one page",
       {"--output", "json"},
       {R"({"items":[],"next_cursor":"c2"})"},
       "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n"},
      {"json after --all has no next cursor",
       {"--output", "json", "--all"},
       {R"({"items":[],"next_cursor":"c2"})", R"({"items":[]})"},
       "{\n  \"items\": null\n}\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    for (const auto& p : c.pages) api.on("GET", "/v1/blueprints", json(200, p));
    std::vector<std::string> args{"blueprint", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
  }
}

TEST(BlueprintFamily, GroupsPrintTheirHelp) {
  auto family = runCli({"blueprint"});
  EXPECT_EQ(family.status, 0) << family.err;
  EXPECT_NE(family.out.find("/v1/blueprints"), std::string::npos) << family.out;
  for (const char* verb : {"list", "get", "create", "version"})
    EXPECT_NE(family.out.find(std::string("  ") + verb), std::string::npos) << verb;
  auto versions = runCli({"blueprint", "version"});
  EXPECT_EQ(versions.status, 0) << versions.err;
  EXPECT_NE(versions.out.find("immutable"), std::string::npos) << versions.out;
  EXPECT_NE(versions.out.find("  create"), std::string::npos) << versions.out;
}

}  // namespace
}  // namespace ondrik
