// The failures every Project verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/project/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using testkit::VerbUnderTest;

// Describes each project verb as data, with its arguments, expected request and error wording, and
// hands the list to expectStandardFailures, so the shared failure cases are written once and a
// verb is covered by adding an entry.
TEST(ProjectVerbs, StandardFailures) {
  const std::string id(projecttest::kProject);
  const std::string path = "/v1/projects/" + id;
  // Entries state only what differs from the defaults: create is accepted with 201, delete with
  // 204 and no record to read, and list reads an optional record. Delete also passes --yes.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"project", "create", "--domain", std::string(projecttest::kDomain), "--slug", "s", "--display-name", "n"},
       .method = "POST", .path = "/v1/projects", .step = "project create: post", .word = "project", .accepted = 201},
      {.args = {"project", "list"}, .method = "GET", .path = "/v1/projects", .step = "project list: get",
       .word = "project", .reads = VerbUnderTest::Reads::OptionalRecord},
      {.args = {"project", "get", id}, .method = "GET", .path = path, .step = "project get", .word = "project"},
      {.args = {"project", "update", id, "--display-name", "Web"}, .method = "PATCH", .path = path,
       .step = "project update: patch", .word = "project"},
      {.args = {"--yes", "project", "delete", id}, .method = "DELETE", .path = path, .step = "project delete",
       .word = "project", .accepted = 204, .reads = VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
