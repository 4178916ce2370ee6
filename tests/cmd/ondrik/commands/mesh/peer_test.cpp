// peer list and peer get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/mesh/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"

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
using testkit::json;
using testkit::nthId;

// Runs peer list and peer get against scripted topology answers and states the exact text, exit
// status or error line expected from each. Where a request is expected, it is one GET of the
// domain's topology, and both commands work from that snapshot: list prints its distinct nodes,
// get picks one of them out. Rows that fail on their flags script no answer. The header here is
// spaced for 36-character ids and 9-character addresses, so it fits a table with rows like those
// below.
const std::string kPeerHeader = "NODE_ID                               MESH_IP    REACHABILITY\n";

// Node 2 listed twice, its first entry healthy.
std::string snapshotWithARepeat() {
  return topologyJson({nodeJson(1, "10.20.0.1", "healthy"), nodeJson(2, "10.20.0.2", "healthy"),
                       nodeJson(2, "10.20.0.9", "stale"), nodeJson(3, "10.20.0.3", "unreachable")},
                      {edgeJson(1, 2, 3)});
}

// Dropping the repeat must not disturb the rest: nodes 1, 2 and 3 keep their snapshot order, which
// here is also id order. Text rows ignore edges, so an empty edge list changes nothing there,
// while json keeps the edge beside the shortened node list.
TEST(PeerList, OneRowPerDistinctNodeInListOrder) {
  const std::vector<std::string> args{"peer", "list", "--domain", std::string(kDomain)};
  testkit::expectRuns({
      {.name = "a repeated node listed once",
       .args = args,
       .answers = {{"GET", topologyPath(), json(200, snapshotWithARepeat())}},
       .out = kPeerHeader +
              "00000000-0000-4000-8000-000000000001  10.20.0.1  healthy\n"
              "00000000-0000-4000-8000-000000000002  10.20.0.2  healthy\n"
              "00000000-0000-4000-8000-000000000003  10.20.0.3  unreachable\n"},
      {.name = "nodes without edges still list",
       .args = args,
       .answers = {{"GET", topologyPath(), json(200, topologyJson({nodeJson(1, "10.20.0.1", "healthy")}, {}))}},
       .out = "NODE_ID                               MESH_IP    REACHABILITY\n"
              "00000000-0000-4000-8000-000000000001  10.20.0.1  healthy\n"},
      {.name = "json is the snapshot with the deduplicated nodes",
       .args = {"--output", "json", "peer", "list", "--domain", std::string(kDomain)},
       .answers = {{"GET", topologyPath(), json(200, snapshotWithARepeat())}},
       .out = topologyOut({nodeOut(1, "10.20.0.1", "healthy"), nodeOut(2, "10.20.0.2", "healthy"),
                           nodeOut(3, "10.20.0.3", "unreachable")},
                          {edgeOut(1, 2, 3)})},
  });
}

TEST(PeerGet, FindsTheFirstEntryWhateverTheSpelling) {
  const std::vector<std::string> forms = {nthId(2), "{00000000-0000-4000-8000-000000000002}",
                                         "00000000000040008000000000000002",
                                         "URN:UUID:00000000-0000-4000-8000-000000000002"};
  std::vector<testkit::RunCase> rows;
  for (const auto& form : forms) {
    // The topology path carries the domain alone, so the node is looked up in the answer and not
    // asked of the server. The spelling doubles as the row name, and the printed id is the
    // canonical one whatever was typed.
    rows.push_back({.name = form,
                    .args = {"peer", "get", "--domain", std::string(kDomain), "--node", form},
                    .answers = {{"GET", topologyPath(), json(200, snapshotWithARepeat())}},
                    .out = "NODE_ID                               MESH_IP    REACHABILITY\n"
                           "00000000-0000-4000-8000-000000000002  10.20.0.2  healthy\n"});
  }
  testkit::expectRuns(rows);
}

// The chosen node is printed as a bare record, without the domain, the edges or a surrounding
// list. nodeJson also puts a member named extra into each node, and neither format may let it
// through.
TEST(PeerGet, JsonAndYamlAreTheNodeAlone) {
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {
      {"json",
       "{\n  \"mesh_ip\": \"10.20.0.1\",\n  \"node_id\": \"00000000-0000-4000-8000-000000000001\",\n"
       "  \"reachability\": \"healthy\"\n}\n"},
      // YAML nests the embedded record under its type name, with the field names as keys.
      {"yaml",
       "meshtopologynode:\n  meship: 10.20.0.1\n  nodeid: 00000000-0000-4000-8000-000000000001\n"
       "  reachability: healthy\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.format,
                    .args = {"--output", c.format, "peer", "get", "--domain", std::string(kDomain), "--node", nthId(1)},
                    .answers = {{"GET", topologyPath(), json(200, snapshotWithARepeat())}},
                    .out = c.out});
  }
  testkit::expectRuns(rows);
}

// The snapshot holds nodes 1, 2 and 3, so asking for 7 gets a 200 answer and still ends in status
// 4. The error line is the same plain text in each format; it does not become a json or yaml
// record.
TEST(PeerGet, ANodeMissingFromTheSnapshotIsNotFound) {
  std::vector<testkit::RunCase> rows;
  for (const char* format : {"text", "json", "yaml"}) {
    rows.push_back(
        {.name = format,
         .args = {"--output", format, "peer", "get", "--domain", std::string(kDomain), "--node", nthId(7)},
         .answers = {{"GET", topologyPath(), json(200, snapshotWithARepeat())}},
         .status = 4,
         .err = "ondrik: Node not found (node_not_found): node 00000000-0000-4000-8000-000000000007 is not anchored in "
                "Domain 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b at the current snapshot\n"});
  }
  testkit::expectRuns(rows);
}

// Missing flags are reported together in one line. With two bad ids the domain is judged first, so
// x is named and y is not. In the last row nodes is null, which must behave like an empty list:
// the node is not found, with status 4, and the answer is not treated as malformed.
TEST(PeerCommands, Failures) {
  const std::string d(kDomain);
  testkit::expectRuns({
      {.name = "get needs both flags",
       .args = {"peer", "get"},
       .status = 1,
       .err = "ondrik: required flag(s) \"domain\", \"node\" not set\n"},
      {.name = "bad domain first",
       .args = {"peer", "get", "--domain", "x", "--node", "y"},
       .status = 1,
       .err = testkit::badUuidLine("--domain", "x")},
      {.name = "bad node",
       .args = {"peer", "get", "--domain", d, "--node", "y"},
       .status = 1,
       .err = testkit::badUuidLine("--node", "y")},
      {.name = "a node in a snapshot without nodes",
       .args = {"peer", "get", "--domain", d, "--node", nthId(1)},
       .answers = {{"GET", topologyPath(),
                    json(200, R"({"domain_id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","nodes":null})")}},
       .status = 4,
       .err = "ondrik: Node not found (node_not_found): node 00000000-0000-4000-8000-000000000001 is not "
              "anchored in Domain 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b at the current snapshot\n"},
  });
}

}  // namespace
}  // namespace ondrik
