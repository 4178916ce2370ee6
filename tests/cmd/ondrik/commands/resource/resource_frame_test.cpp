// The failures every Resource verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/resource/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using resourcetest::kCredential;
using resourcetest::kProject;
using resourcetest::kResource;
using resourcetest::kVersion;
using resourcetest::resourcePath;
using resourcetest::resourcesPath;
using testkit::VerbUnderTest;

TEST(ResourceVerbs, StandardFailures) {
  // The sample identifiers are string views, which do not convert to std::string implicitly, so
  // the argument lists need explicit copies.
  const std::string project(kProject);
  // One row per verb, with the request it makes and the words its failures use. The step text must
  // match the verb's own: list says "resource list: get", while get says just "resource get". A
  // status is given where a verb expects a particular success: 201 for create, 202 for adopt, 204
  // for delete, which also reads no body.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"resource", "create", "--project-id", project, "--kind", "k", "--blueprint-version-id",
                std::string(kVersion), "--cloud-credential-id", std::string(kCredential)},
       .method = "POST", .path = resourcesPath(), .step = "resource create: post", .word = "resource",
       .accepted = 201},
      // adopt reports its failures as create does.
      {.args = {"resource", "adopt", "--project-id", project, "--kind", "vm"}, .method = "POST",
       .path = resourcesPath(), .step = "resource create: post", .word = "resource", .accepted = 202},
      {.args = {"resource", "list", "--project-id", project}, .method = "GET", .path = resourcesPath(),
       .step = "resource list: get", .word = "resource"},
      {.args = {"resource", "get", std::string(kResource)}, .method = "GET", .path = resourcePath(),
       .step = "resource get", .word = "resource"},
      {.args = {"--yes", "resource", "delete", std::string(kResource)}, .method = "DELETE", .path = resourcePath(),
       .step = "resource delete", .word = "resource", .accepted = 204, .reads = VerbUnderTest::Reads::Nothing},
  };
  // The failure cases come from the kit, so a new Resource verb is covered by adding a row above.
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
