// project create, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/project/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using projecttest::kDomain;
using projecttest::kHeader;
using projecttest::kProject;
using projecttest::kWebRow;
using projecttest::projectJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Update and delete type this id in braces or as a URN, in upper case, yet both must reach this
// one canonical path.
const std::string kProjectPath = "/v1/projects/" + std::string(kProject);

// Each row compares the exact request body as well as the printed table, so a flag that is wrongly
// sent or wrongly dropped shows up.
TEST(ProjectCreate, SendsTheFlagsAndPrintsTheRow) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  // The three required members without braces, so that optional ones can be joined on either side.
  // The body's keys are in alphabetical order: description goes before domain_id, and
  // sub_range_cidr after slug.
  const std::string base = R"("domain_id":"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d","name":"Web Tier","slug":"Web_tier")";
  // On create an empty optional equals an absent one. Update differs: there an empty description
  // is sent. The sub-range and the mixed-case slug pass without a local check, so judging them is
  // left to the server.
  const Case cases[] = {
      {"required only", {}, "{" + base + "}"},
      {"empty optionals are left out", {"--description", "", "--sub-range-cidr", ""}, "{" + base + "}"},
      {"optionals sent unchecked",
       {"--description", "front end", "--sub-range-cidr", "not a cidr"},
       R"({"description":"front end",)" + base + R"(,"sub_range_cidr":"not a cidr"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The Domain typed as 32 upper-case digits goes out canonical.
    std::vector<std::string> args{"project", "create", "--domain", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D", "--slug",
                                  "Web_tier", "--display-name", "Web Tier"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // The printed row comes from the answer and not from the flags: the command sends the slug
    // Web_tier, but the table shows the "web" that the server returned.
    rows.push_back({.name = c.name,
                    .args = args,
                    .answers = {{"POST", "/v1/projects", json(201, projectJson(kProject, "web"))}},
                    .out = kHeader + kWebRow,
                    .sent = {{.method = "POST", .path = "/v1/projects", .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// A PATCH body holds just the fields whose flags were given, so a field left out of the command is
// not mentioned to the server at all.
TEST(ProjectUpdate, SendsOnlyTheGivenFields) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  // Being given decides, not the value: --release-sub-range=false sends false and --description ""
  // sends an empty string. A client that tested for non-empty or true values would lose both. The
  // flag --display-name travels as "name".
  const Case cases[] = {
      {"release alone", {"--release-sub-range"}, R"({"release_sub_range":true})"},
      {"an explicit false is sent", {"--release-sub-range=false"}, R"({"release_sub_range":false})"},
      {"empty description clears it", {"--description", ""}, R"({"description":""})"},
      {"new sub-range and name",
       {"--sub-range-cidr", "10.20.2.0/24", "--display-name", "Web"},
       R"({"name":"Web","sub_range_cidr":"10.20.2.0/24"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The identifier is typed in braces and upper case, and kProjectPath below expects it
    // canonical.
    std::vector<std::string> args{"project", "update", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The answer is the same sample for each case, so the table stays kWebRow even where the
    // command sets the name "Web".
    rows.push_back({.name = c.name,
                    .args = args,
                    .answers = {{"PATCH", kProjectPath, json(200, projectJson(kProject, "web"))}},
                    .out = kHeader + kWebRow,
                    .sent = {{.method = "PATCH", .path = kProjectPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// The order of the local checks, each ending the run before anything is sent.
TEST(ProjectWrite, LocalFaultsComeBeforeAnyRequest) {
  // Some rows hold two faults to pin which is reported first. Missing required flags are named
  // together in alphabetical order, and an empty --domain counts as given. The set-and-release row
  // also has the bad id p-1, but the flag conflict wins, and =false still counts as set. With p-1
  // and no field, the id is reported before the missing field. Only the missing field gives status
  // 2; the others give 1.
  testkit::expectLocalFaults({
      {"create: bad Domain",
       {"project", "create", "--domain", "abc", "--slug", "s", "--display-name", "n"},
       1,
       testkit::badUuidLine("--domain", "abc")},
      {"create: required flags together",
       {"project", "create", "--domain", ""},
       1,
       "ondrik: required flag(s) \"display-name\", \"slug\" not set\n"},
      {"update: no field",
       {"project", "update", std::string(kProject)},
       2,
       "ondrik: project update: at least one of --display-name, --description, --sub-range-cidr, "
       "--release-sub-range must be set\n"},
      {"update: bad identifier before the field test", {"project", "update", "p-1"}, 1,
       testkit::badUuidLine("id", "p-1")},
      {"update: set and release together",
       {"project", "update", "p-1", "--sub-range-cidr", "10.0.0.0/24", "--release-sub-range=false"},
       1,
       "ondrik: if any flags in the group [sub-range-cidr release-sub-range] are set none of the others can be; "
       "[release-sub-range sub-range-cidr] were all set\n"},
      {"delete: identifier after --yes", {"--yes", "project", "delete", "not-a-uuid"}, 1,
       testkit::badUuidLine("id", "not-a-uuid")},
  });
}

// Success leaves both stdout and stderr empty, so a script sees nothing but the exit status.
TEST(ProjectDelete, WithYesIsSilentOn204) {
  FakeControlPlane api;
  // Only the canonical path is scripted, so the URN typed below must be reduced to the plain
  // lower-case id.
  api.on("DELETE", kProjectPath, testkit::empty(204));
  // Here --yes follows the identifier, while the local fault row puts it before the group name;
  // both positions are accepted.
  auto res = runCli(api, {"project", "delete", "urn:uuid:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B", "--yes"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
  // Silence alone would not prove that anything was deleted, so the single request is counted too.
  EXPECT_EQ(api.requests("DELETE", kProjectPath).size(), 1u);
}

}  // namespace
}  // namespace ondrik
