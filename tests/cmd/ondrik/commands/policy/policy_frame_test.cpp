// The failures every policy verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/policy/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using policytest::kHead;
using policytest::kPolicy;
using policytest::kProject;
using policytest::policyPath;

// Puts eight policy commands through one shared set of failure checks. Each entry pairs a
// well-formed command line with the method and path it requests and with the step and word texts
// handed to expectStandardFailures. The two commands that read a document take it from standard
// input through "-", so their entries also supply a short one.
TEST(PolicyVerbs, StandardFailures) {
  const std::string p(kPolicy), pr(kProject);
  // Step texts are not uniform: list, update, dry-run and diff name the request after a colon,
  // while the get commands and delete stop at the command words. Delete also stands apart in being
  // marked Reads::Nothing and in passing --yes ahead of its words.
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"policy", "list", "--project-id", pr}, .method = "GET", .path = "/v1/projects/" + pr + "/policies",
       .step = "policy list: get", .word = "policy"},
      {.args = {"policy", "get", p, "--project-id", pr}, .method = "GET", .path = policyPath(), .step = "policy get",
       .word = "policy"},
      {.args = {"policy", "update", p, "--project-id", pr, "--revision-yaml", "-"}, .method = "PATCH",
       .path = policyPath(), .step = "policy update: patch", .word = "policy", .stdinText = "display_name: web\n"},
      {.args = {"policy", "dry-run", p, "--project-id", pr, "--revision-yaml", "-"}, .method = "POST",
       .path = policyPath() + "/dry-run", .step = "policy dry-run: post", .word = "policy", .stdinText = "rules: []\n"},
      {.args = {"--yes", "policy", "delete", p, "--project-id", pr, "--reason", "gone"}, .method = "DELETE",
       .path = policyPath(), .step = "policy delete", .word = "policy",
       .reads = testkit::VerbUnderTest::Reads::Nothing},
      {.args = {"policy", "revisions", "list", p, "--project-id", pr}, .method = "GET",
       .path = policyPath() + "/revisions", .step = "policy revisions list: get", .word = "policy"},
      {.args = {"policy", "revisions", "get", p, std::string(kHead), "--project-id", pr}, .method = "GET",
       .path = policyPath() + "/revisions/" + std::string(kHead), .step = "policy revisions get", .word = "policy"},
      {.args = {"policy", "diff", p, "--project-id", pr, "--from", std::string(kHead), "--to", std::string(kHead)},
       .method = "GET", .path = policyPath() + "/diff", .step = "policy diff: get", .word = "policy"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
