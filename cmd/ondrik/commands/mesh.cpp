// mesh: the per-Domain mesh topology, edge by edge.
#include "cmd/ondrik/commands/mesh.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

// One row per edge; the nodes show only through the edges that touch them.
struct meshTopologyPayload final : output::TableRenderer {
  using RecordType = client::MeshTopology;
  // Held by value, so the payload owns the topology and the pointers that Rows takes into it stay
  // good for the whole of that call.
  client::MeshTopology Record;

  meshTopologyPayload() = default;
  explicit meshTopologyPayload(client::MeshTopology t) : Record(std::move(t)) {}

  std::vector<std::string> Headers() const override {
    // Six columns, in the order in which Rows fills its cells; a column added or moved here needs
    // the same change there. MESH_IP belongs to the target node, not the source.
    return {"FROM", "TO", "MESH_IP", "FALLBACK", "REACH_FROM", "REACH_TO"};
  }

  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    // Without an edge list the table has no rows, even if nodes are present.
    if (!Record.Edges.has_value()) return rows;
    // A node_id listed twice: the later entry is the one looked up.
    std::map<codec::Uuid, const client::MeshTopologyNode*> nodes;
    if (Record.Nodes.has_value())
      for (const auto& n : *Record.Nodes) nodes[n.NodeId] = &n;
    // Uses find because the index operator would add a null entry for an unknown id. A null result
    // means the edge names a node that the node list lacks.
    auto lookup = [&](const codec::Uuid& id) -> const client::MeshTopologyNode* {
      auto it = nodes.find(id);
      return it == nodes.end() ? nullptr : it->second;
    };
    rows.reserve(Record.Edges->size());
    for (const auto& e : *Record.Edges) {
      const auto* from = lookup(e.SourceNodeId);
      const auto* to = lookup(e.TargetNodeId);
      // An edge is printed even if an end is unlisted; just the cells read from that node stay
      // blank. With A listed and B not, edge A to B gives A, B, a blank MESH_IP, the fallback
      // cell, A's reachability and a blank REACH_TO.
      rows.push_back({cellUuid(e.SourceNodeId), cellUuid(e.TargetNodeId), to ? to->MeshIp : "",
                      cellUuid(e.RelayNodeId, ""), from ? from->Reachability.str() : "",
                      to ? to->Reachability.str() : ""});
    }
    return rows;
  }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<meshTopologyPayload>("meshTopologyPayload"); }
};

std::unique_ptr<cli::Command> newMeshTopologyCmd() {
  auto cmd = newVerb({.use = "topology",
                      .help = "Show the per-Domain mesh topology (nodes + edges)",
                      .exchange = Exchange{.step = Step::Get, .reader = readMeshBody}});
  auto domain = addRequiredString(*cmd, "domain", "Domain UUID whose mesh topology to retrieve", Kind::Uuid);
  // The flag handle is copied into the lambda, which runs after this function has returned; a
  // reference would dangle.
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    return r.exchange(&client::DomainsApi::GetDomainMeshTopology, domainId).render<meshTopologyPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewMeshCmd() {
  return withVerbs(newFamilyGroup("mesh", "Inspect the per-Domain mesh topology",
                                  "Inspect the mesh of a Domain.\n\n"
                                  "The topology view returns every anchored Peer Node of a Domain together with\n"
                                  "the directed WireGuard edges between them, including the relay fallback in use\n"
                                  "when an edge is in relayed mode."),
                   newMeshTopologyCmd());
}

}  // namespace ondrik::commands
