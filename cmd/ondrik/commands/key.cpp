// key: preview or trigger the rotation of the pairwise pre-shared keys on
// every live mesh edge of one Node.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_nodes.gen.h"

namespace ondrik::commands {
namespace {

// "key: read body: ...", "key: parse response: ...".
constexpr BodyReader readKeyBody{"key"};

struct rotationPreviewTable {
  static std::vector<std::string> Headers() {
    return {"NODE_ID", "PEER_ID", "AFFECTED_PEERS", "ALREADY_PENDING", "ETA_SECONDS"};
  }
  static output::Row Row(const client::RotationImpactPreview& p) {
    return {cellUuid(p.NodeId), cellUuid(p.PeerId), cellInt(p.AffectedPeerCount), cellBool(p.AlreadyPending),
            cellInt(p.EstimatedDurationSeconds)};
  }
};

// The affected edges show only in json and yaml output.
using rotationPreviewPayload = recordPayload<client::RotationImpactPreview, rotationPreviewTable>;

// The trigger's answer with the Node it was asked for in front: JSON
// carries node_id, then the answer's keys at the same level.
struct rotationPayload final : output::TableRenderer {
  std::string NodeID;
  client::RotationTriggerResponse Record;

  rotationPayload(std::string node, client::RotationTriggerResponse r) : NodeID(std::move(node)), Record(std::move(r)) {}

  std::vector<std::string> Headers() const override { return {"NODE_ID", "PEER_ID", "ROTATION_ID", "ALREADY_PENDING"}; }
  std::vector<output::Row> Rows() const override {
    return {{NodeID, cellUuid(Record.PeerId), cellUuid(Record.RotationId), cellBool(Record.AlreadyPending)}};
  }

  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&rotationPayload::NodeID>("node_id", "NodeID", codec::Presence::Required).yamlKey("node_id"),
        codec::field<&rotationPayload::Record>("", "Record", codec::Presence::Required).embedded(),
    };
    static const codec::RecordDesc kDesc = codec::record<rotationPayload>("rotationPayload", kFields);
    return kDesc;
  }
};

// The --dry-run preview, read instead of the trigger.
const Exchange kKeyPreview{.step = Step::named("preview"), .reader = readKeyBody, .reads = Reads::Optional};

std::unique_ptr<cli::Command> newKeyRotateCmd() {
  auto cmd = newVerb({.use = "rotate",
                      .help = "Trigger or preview a per-Node mesh-key rotation",
                      .exchange = Exchange{.step = Step::Post, .reader = readKeyBody, .accepted = {200, 201}}});
  auto& f = cmd->flags();
  auto node = addRequiredString(*cmd, "node", "Node UUID whose mesh keys to rotate", Kind::Uuid);
  auto dryRun = f.addBool("dry-run", false, "fetch the rotation impact preview without recording a new trigger");
  return runs(std::move(cmd), [node, dryRun](VerbRun& r) -> Result<void> {
    const codec::Uuid nodeId = r.uuid(node);
    if (*dryRun) {
      // Nothing is recorded; a pending rotation shows in its column.
      TRY_ASSIGN(preview, r.exchange(kKeyPreview, &client::NodesApi::GetNodeKeysRotatePreview, nodeId)
                              .optional<client::RotationImpactPreview>());
      if (!preview.has_value()) return failf("{}: empty preview response body", r.path());
      return r.render(rotationPreviewPayload(std::move(*preview)));
    }
    // A rotation already pending comes back as a 409 problem, which ends
    // the run with status 0 and its line.
    TRY_ASSIGN(trigger,
               r.exchange(&client::NodesApi::PostNodeKeysRotate, nodeId).record<client::RotationTriggerResponse>());
    return r.render(rotationPayload(nodeId.str(), std::move(trigger)));
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewKeyCmd() {
  return withVerbs(newFamilyGroup("key", "Manage per-Node mesh-key rotations",
                                  "Manage per-Node mesh-key rotations.\n\n"
                                  "A rotation re-issues the pairwise pre-shared key on every live mesh edge\n"
                                  "attached to the addressed Node. With --dry-run, rotate fetches the impact\n"
                                  "preview without recording a new rotation; without it the rotation is\n"
                                  "recorded and surfaces as a tracked rotation handle."),
                   newKeyRotateCmd());
}

}  // namespace ondrik::commands
