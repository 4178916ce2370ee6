// mesh topology against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_domains.gen.h"
#include "tests/cmd/ondrik/commands/mesh/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using meshtest::edgeJson;
using meshtest::edgeOut;
using meshtest::kDomain;
using meshtest::nodeJson;
using meshtest::nodeOut;
using meshtest::topologyJson;
using meshtest::topologyOut;
using meshtest::topologyPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Feeds mesh topology a snapshot of nodes and edges and checks the table, the JSON output and the
// failures. The first test calls runCli directly so that it can also inspect the request; the
// others give rows to testkit::expectRuns. This header is what an empty table prints, each column
// as wide as its title plus two blanks.
const std::string kHeader = "FROM  TO  MESH_IP  FALLBACK  REACH_FROM  REACH_TO\n";

TEST(MeshTopology, OneRowPerEdge) {
  FakeControlPlane api;
  api.on("GET", topologyPath(),
         json(200, topologyJson(
                       {nodeJson(1, "10.20.0.1", "healthy"), nodeJson(2, "10.20.0.2", "stale"),
                        // Node 2 again: the later entry is the one looked up.
                        nodeJson(2, "10.20.0.22", "unreachable")},
                       {edgeJson(1, 2), edgeJson(2, 1, 3), edgeJson(1, 9, 0), edgeJson(9, 1)})));
  // The domain is typed in capitals without dashes and still has to reach the answer registered at
  // topologyPath().
  auto res = runCli(api, {"mesh", "topology", "--domain", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"});
  EXPECT_EQ(res.status, 0) << res.err;
  // Columns before the last are padded, so a row whose REACH_TO is blank ends in spaces, while a
  // filled last cell has none after it.
  EXPECT_EQ(res.out,
            "FROM                                  TO                                    MESH_IP     "
            "FALLBACK                              REACH_FROM   REACH_TO\n"
            "00000000-0000-4000-8000-000000000001  00000000-0000-4000-8000-000000000002  10.20.0.22  "
            "                                      healthy      unreachable\n"
            "00000000-0000-4000-8000-000000000002  00000000-0000-4000-8000-000000000001  10.20.0.1   "
            "00000000-0000-4000-8000-000000000003  unreachable  healthy\n"
            "00000000-0000-4000-8000-000000000001  00000000-0000-4000-8000-000000000009              "
            "                                      healthy      \n"
            "00000000-0000-4000-8000-000000000009  00000000-0000-4000-8000-000000000001  10.20.0.1   "
            "                                                   healthy\n");
  // Guards the index on the next line, which would be out of range if nothing had been sent.
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + testkit::kTestToken);
}

// Rows come from edges alone, so a node without edges shows up in the JSON output but not in the
// table.
TEST(MeshTopology, HeaderAloneOrTheWholeSnapshotInJson) {
  testkit::expectRuns({
      {.name = "nodes without edges print the header alone",
       .args = {"mesh", "topology", "--domain", std::string(kDomain)},
       .answers = {{"GET", topologyPath(), json(200, topologyJson({nodeJson(1, "10.20.0.1", "healthy")}, {}))}},
       .out = kHeader},
      // relay_node_id is written even when the answer left it out.
      {.name = "json is the whole snapshot",
       .args = {"--output", "json", "mesh", "topology", "--domain", std::string(kDomain)},
       .answers = {{"GET", topologyPath(),
                    json(200, topologyJson({nodeJson(1, "10.20.0.1", "healthy")}, {edgeJson(1, 2, 0)}))}},
       .out = topologyOut({nodeOut(1, "10.20.0.1", "healthy")}, {edgeOut(1, 2)})},
  });
}

// The first two rows fail on the flag itself and need no answer. In the third, the expected text
// is made by decoding the same "[1]" as the same type, so it follows the decoder's wording; a 200
// status does not save a body of the wrong shape.
TEST(MeshTopology, Failures) {
  const std::string d(kDomain);
  testkit::expectRuns({
      {.name = "no domain",
       .args = {"mesh", "topology"},
       .status = 1,
       .err = "ondrik: required flag(s) \"domain\" not set\n"},
      {.name = "bad domain",
       .args = {"mesh", "topology", "--domain", "nope"},
       .status = 1,
       .err = testkit::badUuidLine("--domain", "nope")},
      {.name = "a list where the snapshot belongs",
       .args = {"mesh", "topology", "--domain", d},
       .answers = {{"GET", topologyPath(), json(200, "[1]")}},
       .status = 1,
       .err = testkit::parseResponseLine("mesh", testkit::decodeFault<client::MeshTopology>("[1]"))},
  });
}

}  // namespace
}  // namespace ondrik
