#include "cmd/ondrik/internal/output/yaml.h"

#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"

namespace ondrik::output {

Result<void> yamlWriter::Render(const Renderable& payload) {
  detail::StreamSink sink(out);
  return payload.yaml(sink);
}

Result<void> yamlWriter::RenderTable(const std::optional<std::vector<std::string>>& headers,
                                     const std::optional<std::vector<Row>>& rows) {
  return Render(tablePayload{headers, rows});
}

Result<void> yamlWriter::RenderRows(const TableRows& table) {
  return RenderTable(table.headers(), table.rows());
}

Result<void> yamlWriter::RenderPending(const PendingBytes& doc) { return doc.writeTo(out); }

}  // namespace ondrik::output
