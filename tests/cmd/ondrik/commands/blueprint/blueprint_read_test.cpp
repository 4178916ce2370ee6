// blueprint list and blueprint get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_blueprints.gen.h"
#include "tests/cmd/ondrik/commands/blueprint/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using blueprinttest::blueprintJson;
using blueprinttest::blueprintPath;
using blueprinttest::kBlueprint;
using blueprinttest::versionJson;
using blueprinttest::versionsMember;
using testkit::json;

TEST(BlueprintGroup, HelpNamesTheCatalogueAndItsImmutableVersions) {
  // Each group is run without a subcommand, which must print its help on stdout and succeed. says
  // is a piece of text that the help has to contain.
  const struct {
    std::vector<std::string> group;
    std::string says;
  } cases[] = {
      {{"blueprint"}, "/v1/blueprints"},
      {{"blueprint", "version"}, "immutable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    // This call takes no control plane, as printing help needs no request.
    auto res = testkit::runCli(c.group);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_NE(res.out.find(c.says), std::string::npos) << res.out;
  }
}

TEST(BlueprintGet, OneRowPerVersion) {
  struct Case {
    const char* name;
    std::string versions;
    std::string out;
  };
  // Without a version the Blueprint still gets its one row, with the last two cells blank. After
  // "active" come 2 spaces of gap, 7 for the empty VERSION cell and 2 more of gap, 11 in all. An
  // absent versions member and an empty array must both give this table.
  const std::string noVersion =
      "ID                                    SLUG         DISPLAY_NAME        STATUS  VERSION  PROVIDER_KINDS\n"
      "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active           \n";
  // The Blueprint's own cells repeat on every version's row. Provider kinds are joined by a comma
  // without a space, and an empty list leaves the last cell blank while the row itself stays.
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
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The identifier is typed in upper case without hyphens, yet must lead to the same path as the
    // canonical form used by the json row below.
    rows.push_back({.name = c.name,
                    .args = {"blueprint", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"},
                    .answers = {{"GET", blueprintPath(), json(200, blueprintJson(kBlueprint, c.versions))}},
                    .out = c.out});
  }
  // JSON carries the versions with their schema.
  rows.push_back({.name = "json",
                  .args = {"--output", "json", "blueprint", "get", std::string(kBlueprint)},
                  .answers = {{"GET", blueprintPath(),
                               json(200, blueprintJson(kBlueprint, versionsMember({versionJson("1.0.0")})))}},
                  .out = "{\n"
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
                         "}\n"});
  testkit::expectRuns(rows);
}

TEST(BlueprintGet, Failures) {
  // A slug is not accepted in place of the identifier, and that fault is found locally, so the row
  // needs no answer. In the second row the id is a number. The expected message is produced by
  // decoding the same body with the client's own type, so the test does not fix the decoder's
  // wording.
  testkit::expectRuns({
      {.name = "bad identifier",
       .args = {"blueprint", "get", "k8s-cluster"},
       .status = 1,
       .err = testkit::badUuidLine("id", "k8s-cluster")},
      {.name = "undecodable body",
       .args = {"blueprint", "get", std::string(kBlueprint)},
       .answers = {{"GET", blueprintPath(), json(200, R"({"id":7})")}},
       .status = 1,
       .err = testkit::parseResponseLine("blueprint", testkit::decodeFault<client::BlueprintResponse>(R"({"id":7})"))},
  });
}

// ID is padded to 38 characters, a 36-character UUID and two spaces, so this header goes only with
// tables that have rows; the empty page below has a narrower one.
const std::string kListHeader = "ID                                    SLUG         DISPLAY_NAME        STATUS  CREATED_AT\n";
const std::string kListRow1 =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active  2026-06-01T09:00:00Z\n";
// The shorter slug is padded to the 11 characters of "k8s-cluster", so this row lines up only when
// both Blueprints are in one table.
const std::string kListRow2 =
    "00000000-0000-4000-8000-000000000002  vm-fleet     Kubernetes cluster  active  2026-06-01T09:00:00Z\n";

TEST(BlueprintList, PageBodies) {
  // pages holds the bodies the server gives, one for each request expected, in order.
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::vector<std::string> pages;
    std::string out;
  };
  // A 200 with no body at all is read as a page without items, not as a decoding fault. The two
  // JSON rows differ in their empty list: one page on its own repeats the server's [], while --all
  // over two empty pages prints null and drops the cursor.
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
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"blueprint", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::vector<testkit::Route> answers;
    // Every page is registered on the same route, so the order of this loop is the order in which
    // the pages must be served.
    for (const auto& p : c.pages) answers.push_back({"GET", "/v1/blueprints", json(200, p)});
    rows.push_back({.name = c.name, .args = args, .answers = answers, .out = c.out});
  }
  // The first Blueprint carries a version created on 2026-06-19, but CREATED_AT must show the
  // Blueprint's own 2026-06-01, and there is one row per Blueprint, not per version. The second
  // row can come only from the second page, reached through the cursor c1.
  rows.push_back(
      {.name = "--all follows the cursor and the table shows no versions",
       .args = {"blueprint", "list", "--all"},
       .answers = {{"GET", "/v1/blueprints",
                    json(200, R"({"items":[)" + blueprintJson(kBlueprint, versionsMember({versionJson("1.0.0")})) +
                                  R"(],"next_cursor":"c1"})")},
                   {"GET", "/v1/blueprints",
                    json(200, R"({"items":[)" + blueprintJson("00000000-0000-4000-8000-000000000002", "", "vm-fleet") +
                                  "]}")}},
       .out = kListHeader + kListRow1 + kListRow2});
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
