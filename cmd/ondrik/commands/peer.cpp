// peer: the anchored Peer Nodes of a Domain mesh, read from the same
// topology snapshot as the mesh family.
#include <fmt/core.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/commands/mesh.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

output::Row peerNodeRow(const client::MeshTopologyNode& n) {
  return {cellUuid(n.NodeId), n.MeshIp, n.Reachability.str()};
}

struct peerTable {
  static std::vector<std::string> Headers() { return {"NODE_ID", "MESH_IP", "REACHABILITY"}; }
  static constexpr auto Row = peerNodeRow;
};

// The whole snapshot in json/yaml (edges too), one row per node in text.
using peerListPayload = listPayload<client::MeshTopology, peerTable, &client::MeshTopology::Nodes>;
using peerGetPayload = recordPayload<client::MeshTopologyNode, peerTable>;

// The Domain flag and the snapshot fetch that both leaves share.
cli::StringFlag addDomainFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "domain", "Domain UUID whose mesh topology is queried", Kind::Uuid);
}

// Read with the mesh family's reader, as the mesh topology verb reads it.
const Exchange kPeerSnapshot{.step = Step::Get, .reader = readMeshBody};

Result<client::MeshTopology> fetchSnapshot(const VerbRun& r, const codec::Uuid& domainId) {
  return r.exchange(kPeerSnapshot, &client::DomainsApi::GetDomainMeshTopology, domainId)
      .record<client::MeshTopology>();
}

std::unique_ptr<cli::Command> newPeerListCmd() {
  auto cmd = newVerb({.use = "list", .help = "List anchored Peer Nodes of a Domain mesh", .exchange = kPeerSnapshot});
  auto domain = addDomainFlag(*cmd);
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    TRY_ASSIGN(topology, fetchSnapshot(r, domainId));
    // Each node once, at its first appearance; the edges stay as received.
    if (topology.Nodes.has_value() && !topology.Nodes->empty()) {
      std::set<codec::Uuid> seen;
      std::vector<client::MeshTopologyNode> kept;
      for (auto& n : *topology.Nodes)
        if (seen.insert(n.NodeId).second) kept.push_back(std::move(n));
      topology.Nodes = std::move(kept);
    }
    return r.render(peerListPayload(std::move(topology)));
  });
}

std::unique_ptr<cli::Command> newPeerGetCmd() {
  auto cmd = newVerb(
      {.use = "get", .help = "Get a single anchored Peer Node by identifier", .exchange = kPeerSnapshot});
  auto domain = addDomainFlag(*cmd);
  auto node = addRequiredString(*cmd, "node", "Node UUID to locate within the snapshot", Kind::Uuid);
  return runs(std::move(cmd), [domain, node](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    const codec::Uuid nodeId = r.uuid(node);
    TRY_ASSIGN(topology, fetchSnapshot(r, domainId));
    if (topology.Nodes.has_value())
      for (auto& n : *topology.Nodes)
        if (n.NodeId == nodeId) return r.render(peerGetPayload(std::move(n)));
    return fail(localAPIError(404, "Node not found", "node_not_found",
                              fmt::format("node {} is not anchored in Domain {} at the current snapshot",
                                          nodeId.str(), domainId.str())));
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewPeerCmd() {
  return withVerbs(newFamilyGroup("peer", "Inspect anchored peer Nodes of a Domain mesh",
                                  "Inspect the anchored Peer Nodes of a Domain mesh.\n\n"
                                  "The topology is served as one coherent snapshot by\n"
                                  "GET /v1/domains/{domainId}/mesh/topology: list flattens the snapshot's Nodes\n"
                                  "into a table, and get locates one Node in the same snapshot."),
                   newPeerListCmd(), newPeerGetCmd());
}

}  // namespace ondrik::commands
