// The failures the mesh verbs share through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/mesh/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

using meshtest::kDomain;
using meshtest::topologyPath;

TEST(MeshAndPeerVerbs, StandardFailures) {
  const std::string d(kDomain);
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"mesh", "topology", "--domain", d}, .method = "GET", .path = topologyPath(),
       .step = "mesh topology: get", .word = "mesh"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
