/*
 * Sends YAML output to the writer's stream: tables become a payload and go through Render, while
 * pending bytes write themselves there without a sink.
 */
#include "cmd/ondrik/internal/output/yaml.h"

#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"

namespace ondrik::output {

Result<void> yamlWriter::Render(const Renderable& payload) {
  // The sink is local to this call, so a payload must not keep a reference to it.
  detail::StreamSink sink(out);
  return payload.yaml(sink);
}

Result<void> yamlWriter::RenderRows(const TableRows& table) {
  return Render(detail::tablePayload{table.headers(), table.rows()});
}

Result<void> yamlWriter::RenderPending(const PendingBytes& doc) { return doc.writeTo(out); }

}  // namespace ondrik::output
