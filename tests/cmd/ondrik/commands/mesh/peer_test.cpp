// peer list and peer get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/mesh/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using meshtest::edgeJson;
using meshtest::kDomain;
using meshtest::node;
using meshtest::nodeJson;
using meshtest::topologyJson;
using meshtest::topologyPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kHeader = "NODE_ID                               MESH_IP    REACHABILITY\n";

// Node 2 listed twice, its first entry healthy.
std::string snapshotWithARepeat() {
  return topologyJson({nodeJson(1, "10.20.0.1", "healthy"), nodeJson(2, "10.20.0.2", "healthy"),
                       nodeJson(2, "10.20.0.9", "stale"), nodeJson(3, "10.20.0.3", "unreachable")},
                      {edgeJson(1, 2, 3)});
}

TEST(PeerList, OneRowPerDistinctNodeInListOrder) {
  FakeControlPlane api;
  api.on("GET", topologyPath(), json(200, snapshotWithARepeat()));
  auto res = runCli({"peer", "list", "--domain", std::string(kDomain)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader +
                         "00000000-0000-4000-8000-000000000001  10.20.0.1  healthy\n"
                         "00000000-0000-4000-8000-000000000002  10.20.0.2  healthy\n"
                         "00000000-0000-4000-8000-000000000003  10.20.0.3  unreachable\n");
}

TEST(PeerList, NodesWithoutEdgesStillList) {
  FakeControlPlane api;
  api.on("GET", topologyPath(), json(200, topologyJson({nodeJson(1, "10.20.0.1", "healthy")}, {})));
  auto res = runCli({"peer", "list", "--domain", std::string(kDomain)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "NODE_ID                               MESH_IP    REACHABILITY\n"
                     "00000000-0000-4000-8000-000000000001  10.20.0.1  healthy\n");
}

TEST(PeerList, JsonIsTheSnapshotWithTheDeduplicatedNodes) {
  FakeControlPlane api;
  api.on("GET", topologyPath(), json(200, snapshotWithARepeat()));
  auto res = runCli({"--output", "json", "peer", "list", "--domain", std::string(kDomain)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"domain_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
            "  \"edges\": [\n"
            "    {\n"
            "      \"mode\": \"relayed\",\n"
            "      \"relay_node_id\": \"00000000-0000-4000-8000-000000000003\",\n"
            "      \"source_node_id\": \"00000000-0000-4000-8000-000000000001\",\n"
            "      \"status\": \"healthy\",\n"
            "      \"target_node_id\": \"00000000-0000-4000-8000-000000000002\"\n"
            "    }\n"
            "  ],\n"
            "  \"generated_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
            "  \"nodes\": [\n"
            "    {\n"
            "      \"mesh_ip\": \"10.20.0.1\",\n"
            "      \"node_id\": \"00000000-0000-4000-8000-000000000001\",\n"
            "      \"reachability\": \"healthy\"\n"
            "    },\n"
            "    {\n"
            "      \"mesh_ip\": \"10.20.0.2\",\n"
            "      \"node_id\": \"00000000-0000-4000-8000-000000000002\",\n"
            "      \"reachability\": \"healthy\"\n"
            "    },\n"
            "    {\n"
            "      \"mesh_ip\": \"10.20.0.3\",\n"
            "      \"node_id\": \"00000000-0000-4000-8000-000000000003\",\n"
            "      \"reachability\": \"unreachable\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(PeerGet, FindsTheFirstEntryWhateverTheSpelling) {
  const std::vector<std::string> forms = {node(2), "{00000000-0000-4000-8000-000000000002}",
                                         "00000000000040008000000000000002",
                                         "URN:UUID:00000000-0000-4000-8000-000000000002"};
  for (const auto& form : forms) {
    FakeControlPlane api;
    api.on("GET", topologyPath(), json(200, snapshotWithARepeat()));
    auto res = runCli({"peer", "get", "--domain", std::string(kDomain), "--node", form});
    EXPECT_EQ(res.status, 0) << form << ": " << res.err;
    EXPECT_EQ(res.out, "NODE_ID                               MESH_IP    REACHABILITY\n"
                       "00000000-0000-4000-8000-000000000002  10.20.0.2  healthy\n")
        << form;
  }
}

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
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", topologyPath(), json(200, snapshotWithARepeat()));
    auto res = runCli({"--output", c.format, "peer", "get", "--domain", std::string(kDomain), "--node", node(1)});
    EXPECT_EQ(res.status, 0) << c.format << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.format;
  }
}

TEST(PeerGet, ANodeMissingFromTheSnapshotIsNotFound) {
  for (const char* format : {"text", "json", "yaml"}) {
    FakeControlPlane api;
    api.on("GET", topologyPath(), json(200, snapshotWithARepeat()));
    auto res = runCli({"--output", format, "peer", "get", "--domain", std::string(kDomain), "--node", node(7)});
    EXPECT_EQ(res.status, 4) << format;
    EXPECT_EQ(res.out, "") << format;
    EXPECT_EQ(res.err,
              "ondrik: Node not found (node_not_found): node 00000000-0000-4000-8000-000000000007 is not anchored in "
              "Domain 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b at the current snapshot\n")
        << format;
  }
}

TEST(PeerCommands, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<testkit::Answer> answers;
    int status;
    std::string err;
  };
  const std::string d(kDomain);
  const Case cases[] = {
      {"get needs both flags", {"peer", "get"}, {}, 1, "ondrik: required flag(s) \"domain\", \"node\" not set\n"},
      {"bad domain first", {"peer", "get", "--domain", "x", "--node", "y"}, {}, 1,
       "ondrik: --domain: invalid UUID length: 1\n"},
      {"bad node", {"peer", "get", "--domain", d, "--node", "y"}, {}, 1, "ondrik: --node: invalid UUID length: 1\n"},
      {"a node in a snapshot without nodes", {"peer", "get", "--domain", d, "--node", node(1)},
       {json(200, R"({"domain_id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","nodes":null})")}, 4,
       "ondrik: Node not found (node_not_found): "},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    for (const auto& a : c.answers) api.on("GET", topologyPath(), a);
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_TRUE(res.err.starts_with(c.err)) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

}  // namespace
}  // namespace ondrik
