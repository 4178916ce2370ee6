// The failures every rebac verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/rebac/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using rebactest::checkArgs;
using rebactest::kCheckPath;
using rebactest::kLookupResourcesPath;
using rebactest::kLookupSubjectsPath;

// The expectations live in the shared helper, so this test just describes the three verbs to it.
TEST(RebacVerbs, StandardFailures) {
  // Each command line must be complete, since a missing required flag would end the run locally
  // before the shared failures could occur. The step names the verb and its HTTP call, and the
  // word is the one used in the group's response parse errors.
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = checkArgs(), .method = "POST", .path = kCheckPath, .step = "rebac check: post", .word = "rebac"},
      {.args = {"rebac", "lookup-resources", "--subject", "user:u-1", "--relation", "read", "--resource-type",
                "project"},
       .method = "POST", .path = kLookupResourcesPath, .step = "rebac lookup-resources: post", .word = "rebac"},
      {.args = {"rebac", "lookup-subjects", "--subject-type", "user", "--relation", "read", "--resource", "p"},
       .method = "POST", .path = kLookupSubjectsPath, .step = "rebac lookup-subjects: post", .word = "rebac"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
