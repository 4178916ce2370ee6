// The failures the mesh and peer verbs share through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/mesh/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using meshtest::kDomain;
using meshtest::node;
using meshtest::topologyPath;

TEST(MeshAndPeerVerbs, StandardFailures) {
  const std::string d(kDomain);
  // The peer family reads with the mesh family's reader.
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"mesh", "topology", "--domain", d}, .method = "GET", .path = topologyPath(),
       .step = "mesh topology: get", .word = "mesh"},
      {.args = {"peer", "list", "--domain", d}, .method = "GET", .path = topologyPath(), .step = "peer list: get",
       .word = "mesh"},
      {.args = {"peer", "get", "--domain", d, "--node", node(1)}, .method = "GET", .path = topologyPath(),
       .step = "peer get: get", .word = "mesh"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
