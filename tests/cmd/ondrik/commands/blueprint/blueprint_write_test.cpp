// blueprint create and blueprint version create against the fake control
// plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/blueprint/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using blueprinttest::blueprintJson;
using blueprinttest::kBlueprint;
using blueprinttest::versionJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::TempDir;

// The slug is sent just as typed, "K8s Cluster", while the table shows the server's "k8s-cluster":
// the command neither normalizes the value nor echoes its own flags.
TEST(BlueprintCreate, SendsTheFlagsAndPrintsOneRowWithoutVersion) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  // An optional flag set to the empty string is treated as not given, so the first two rows expect
  // the same body. The Domain is typed in upper case without hyphens and goes out in lower case
  // with them.
  const Case cases[] = {
      {"required only", {}, R"({"display_name":"Kubernetes cluster","slug":"K8s Cluster"})"},
      {"empty optionals are left out",
       {"--description", "", "--domain-id", ""},
       R"({"display_name":"Kubernetes cluster","slug":"K8s Cluster"})"},
      {"optionals, the Domain canonical",
       {"--description", "managed clusters", "--domain-id", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D"},
       R"({"description":"managed clusters","display_name":"Kubernetes cluster",)"
       R"("domain_id":"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d","slug":"K8s Cluster"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"blueprint", "create", "--slug", "K8s Cluster", "--display-name",
                                  "Kubernetes cluster"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The answer and the table are the same for all rows; only the body of the request tells them
    // apart.
    rows.push_back(
        {.name = c.name,
         .args = args,
         .answers = {{"POST", "/v1/blueprints", json(201, blueprintJson(kBlueprint))}},
         .out =
             "ID                                    SLUG         DISPLAY_NAME        STATUS  VERSION  PROVIDER_KINDS\n"
             "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  k8s-cluster  Kubernetes cluster  active           \n",
         .sent = {{.method = "POST", .path = "/v1/blueprints", .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(BlueprintCreate, LocalFaultsSendNothing) {
  // In the second row the empty --domain-id draws no complaint of its own. The missing flags are
  // named in one message in alphabetical order, display-name before slug.
  testkit::expectLocalFaults({
      {"bad Domain", {"blueprint", "create", "--slug", "s", "--display-name", "n", "--domain-id", "acme"}, 1,
       testkit::badUuidLine("domain-id", "acme")},
      {"required flags together", {"blueprint", "create", "--domain-id", ""}, 1,
       "ondrik: required flag(s) \"display-name\", \"slug\" not set\n"},
  });
}

// Three JSON documents in a scratch directory and the command line that
// names them.
struct VersionFiles {
  // Must stay the first member: members are initialized in the order they are declared, and the
  // three below write into this directory. It is also destroyed last.
  TempDir dir;
  std::string xrd = dir.write("xrd.json", R"({"kind":"CompositeResourceDefinition","spec":{"group":"x.korvane.io"}})");
  std::string composition = dir.write("composition.json", R"({"kind":"Composition"})");
  // The extra "note" member shows up again in the expected bodies, which proves that the whole
  // document is sent and not just its parameters.
  std::string schema =
      dir.write("schema.json", R"({"parameters":[{"name":"replicas","type":"integer","required":true}],"note":1})");

  // extra goes at the end so that a repeated flag, such as a second --xrd-file, replaces the
  // default path given earlier. --provider-kinds is required but has no default here, so callers
  // that want to get past the parser must pass it. The Blueprint identifier is wrapped in braces,
  // which the command has to strip.
  std::vector<std::string> args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> a{"blueprint", "version", "create", "--blueprint-id", "{" + std::string(kBlueprint) + "}",
                               "--version", "1.2.0", "--injection-strategy", "Helm-Values", "--xrd-file", xrd,
                               "--composition-file", composition, "--parameter-schema-file", schema};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

const std::string kVersionsPath = "/v1/blueprints/" + std::string(kBlueprint) + "/versions";

TEST(BlueprintVersionCreate, SendsTheDocumentsAndTheKindsUnchecked) {
  VersionFiles files;
  const std::string nullFile = files.dir.write("null.json", "null\n");
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  // The expected bodies have their members in alphabetical order at every level. xrd is the last
  // one and so ends without a comma, while the schema fragment below sits in the middle and brings
  // its own.
  const std::string xrd = R"("xrd":{"kind":"CompositeResourceDefinition","spec":{"group":"x.korvane.io"}})";
  const std::string schema =
      R"("parameter_schema":{"note":1,"parameters":[{"name":"replicas","required":true,"type":"integer"}]},)";
  // The values of --provider-kinds are split at commas and a second occurrence adds to the first
  // instead of replacing it. Nothing is trimmed or lowered: "AWS, gcp" becomes "AWS" and " gcp"
  // with its leading space. A file holding null is accepted, unlike the array in the faults test
  // below.
  const Case cases[] = {
      {"kinds from two occurrences in order",
       {"--provider-kinds", "aws,gcp", "--provider-kinds", "hetzner"},
       R"({"composition":{"kind":"Composition"},"injection_strategy":"Helm-Values",)" + schema +
           R"("provider_kinds":["aws","gcp","hetzner"],"version":"1.2.0",)" + xrd + "}"},
      {"kinds as typed", {"--provider-kinds", "AWS, gcp"},
       R"({"composition":{"kind":"Composition"},"injection_strategy":"Helm-Values",)" + schema +
           R"("provider_kinds":["AWS"," gcp"],"version":"1.2.0",)" + xrd + "}"},
      {"a null document is sent as null",
       {"--provider-kinds", "aws", "--composition-file", nullFile},
       R"({"composition":null,"injection_strategy":"Helm-Values",)" + schema +
           R"("provider_kinds":["aws"],"version":"1.2.0",)" + xrd + "}"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The table is made from the answer, not from the flags: "Helm-Values" is sent and
    // "helm-values" is printed, and the kinds are the server's three even in the rows that sent
    // fewer.
    rows.push_back({.name = c.name,
                    .args = files.args(c.extra),
                    .answers = {{"POST", kVersionsPath, json(201, versionJson("1.2.0", R"(["aws","gcp","hetzner"])"))}},
                    .out = "VERSION  INJECTION_STRATEGY  PROVIDER_KINDS   CREATED_AT\n"
                           "1.2.0    helm-values         aws,gcp,hetzner  2026-06-19T11:41:52Z\n",
                    .sent = {{.method = "POST", .path = kVersionsPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(BlueprintVersionCreate, LocalFaultsSendNothing) {
  VersionFiles files;
  const std::string arrayFile = files.dir.write("array.json", "[{}]");
  // Only names a path and creates nothing there, so that reading it fails.
  const std::string missing = files.dir.file("missing.json");
  // The rows fix the order of the checks: the Blueprint identifier before any file is opened, then
  // the XRD, then the composition. In the second row the composition is missing as well, but the
  // array in the XRD file is reported first. In the last row --version "" counts as set, so it is
  // not among the missing flags.
  testkit::expectLocalFaults({
      {"bad Blueprint first",
       {"blueprint", "version", "create", "--blueprint-id", "bp", "--version", "1", "--injection-strategy", "x",
        "--provider-kinds", "aws", "--xrd-file", missing, "--composition-file", missing, "--parameter-schema-file",
        missing},
       1, testkit::badUuidLine("blueprint-id", "bp")},
      {"XRD not an object",
       files.args({"--provider-kinds", "aws", "--xrd-file", arrayFile, "--composition-file", missing}),
       1, "ondrik: xrd-file: \"" + arrayFile +
           "\" must be a JSON object: " + testkit::notAnObject("[1]") + "\n"},
      {"composition missing after the XRD was read",
       files.args({"--provider-kinds", "aws", "--composition-file", missing}),
       1, "ondrik: composition-file: read \"" + missing + "\": open " + missing + ": no such file or directory\n"},
      {"schema not JSON", files.args({"--provider-kinds", "aws", "--parameter-schema-file", files.dir.write("bad.json", "{")}),
       1, "ondrik: parameter-schema-file: \"" + files.dir.file("bad.json") +
           "\" must be a JSON object: " + testkit::jsonFault("{") + "\n"},
      {"required flags together", {"blueprint", "version", "create", "--version", ""},
       1, "ondrik: required flag(s) \"blueprint-id\", \"composition-file\", \"injection-strategy\", "
       "\"parameter-schema-file\", \"provider-kinds\", \"xrd-file\" not set\n"},
  });
}

TEST(BlueprintVersionCreate, TheServerJudgesTheValues) {
  VersionFiles files;
  FakeControlPlane api;
  // The server refuses the kind, not the command: "AWS" goes out unchecked. The problem document
  // is then printed as title, code in parentheses and detail, with status 1 and nothing on stdout.
  api.on("POST", kVersionsPath,
         testkit::problem(422, R"({"title":"Unprocessable Entity","code":"invalid_provider_kind","detail":"AWS"})"));
  auto res = runCli(api, files.args({"--provider-kinds", "AWS"}));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: Unprocessable Entity (invalid_provider_kind): AWS\n");
  EXPECT_EQ(res.out, "");
}

}  // namespace
}  // namespace ondrik
