// state: the reconciliation node-state of one Node: json and yaml output
// show the whole snapshot, text output its key/value buckets section by
// section.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_nodes.gen.h"

namespace ondrik::commands {
namespace {

// "state: read body: ...", "state: parse response: ..."; an empty body is a
// parse failure.
constexpr BodyReader readStateBody{"state", {.emptyBody = EmptyBody::Error}};

// One bucket: "  (none)" when empty, else its own aligned table.
void appendStateSection(output::PendingBytes& out, const std::optional<std::vector<client::StateEntry>>& entries) {
  if (!entries.has_value() || entries->empty()) return out.append("  (none)\n");
  std::vector<output::Row> rows;
  rows.reserve(entries->size());
  for (const auto& e : *entries) rows.push_back({e.Key, e.Value, e.WorkloadTag.value_or("")});
  out.append(output::formatTable({"KEY", "VALUE", "WORKLOAD_TAG"}, rows));
}

// METADATA, DATA and REPORTS, an empty line between two sections.
output::PendingBytes stateText(const client::NodeStateReports& buckets) {
  const struct {
    const char* title;
    const std::optional<std::vector<client::StateEntry>>& entries;
  } sections[] = {{"METADATA", buckets.Metadata}, {"DATA", buckets.Data}, {"REPORTS", buckets.Reports}};
  output::PendingBytes out;
  bool first = true;
  for (const auto& s : sections) {
    out.append(std::string(first ? "" : "\n") + s.title + "\n");
    appendStateSection(out, s.entries);
    first = false;
  }
  return out;
}

// json and yaml: the snapshot record itself. Text: the state bucket, or the
// reports bucket when there is no state bucket, laid out here and written
// by the run's writer as it stands.
Result<void> renderNodeState(const VerbRun& r, const client::NodeStateSnapshot& snapshot) {
  if (r.deps().Output.Format() != output::FormatText) return r.render(snapshot);
  const client::NodeStateReports buckets = snapshot.State.has_value()     ? *snapshot.State
                                           : snapshot.Reports.has_value() ? *snapshot.Reports
                                                                          : client::NodeStateReports{};
  return r.deps().Output.RenderPending(stateText(buckets));
}

std::unique_ptr<cli::Command> newStateGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Read the node-state buckets for a single Node",
                      .exchange = Exchange{.step = Step::Get, .reader = readStateBody}});
  // Refused in words of the family's own.
  auto node = parsedByRun(addRequiredString(*cmd, "node", "addressed Node UUID", Kind::Uuid));
  return runs(std::move(cmd), [node](VerbRun& r) -> Result<void> {
    auto nodeId = codec::Uuid::parse(*node);
    if (!nodeId.has_value()) return fail(NewInputValidationError("--node: {} is not a valid Node UUID", quote(*node)));
    TRY_ASSIGN(snapshot, r.exchange(&client::NodesApi::GetNodeState, *nodeId).record<client::NodeStateSnapshot>());
    return renderNodeState(r, snapshot);
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewStateCmd() {
  return withVerbs(newFamilyGroup("state", "Inspect the reconciliation node-state of a Node",
                                  "Inspect the reconciliation node-state the control plane keeps per Node\n"
                                  "(GET /v1/nodes/{nodeId}/state). Its key/value entries come in three buckets:\n\n"
                                  "  metadata   operator-visible, platform-owned entries\n"
                                  "  data       platform-owned operational data\n"
                                  "  reports    entries written by workloads"),
                   newStateGetCmd());
}

}  // namespace ondrik::commands
