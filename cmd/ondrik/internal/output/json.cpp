#include "cmd/ondrik/internal/output/json.h"

#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"

namespace ondrik::output {

Result<void> jsonWriter::Render(const Renderable& payload) {
  // Encoded whole before anything is written, so a failing payload leaves
  // the output untouched.
  TRY_ASSIGN(text, payload.json());
  return detail::writeAll(out, text);
}

Result<void> jsonWriter::RenderTable(const std::optional<std::vector<std::string>>& headers,
                                     const std::optional<std::vector<Row>>& rows) {
  return Render(tablePayload{headers, rows});
}

Result<void> jsonWriter::RenderRows(const TableRows& table) {
  return RenderTable(table.headers(), table.rows());
}

Result<void> jsonWriter::RenderPending(const PendingBytes& doc) { return doc.writeTo(out); }

}  // namespace ondrik::output
