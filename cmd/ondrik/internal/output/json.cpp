#include "cmd/ondrik/internal/output/json.h"

#include "cmd/ondrik/internal/output/internal.h"
#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"

namespace ondrik::output {

Result<void> jsonWriter::Render(const Renderable& payload) {
  // A document under the spill size is encoded whole before anything is
  // written, so a failing payload leaves the output untouched; a longer one
  // goes out as it is encoded.
  detail::StreamSink sink(out);
  return payload.json(sink);
}

Result<void> jsonWriter::RenderRows(const TableRows& table) {
  return Render(detail::tablePayload{table.headers(), table.rows()});
}

Result<void> jsonWriter::RenderPending(const PendingBytes& doc) { return doc.writeTo(out); }

}  // namespace ondrik::output
