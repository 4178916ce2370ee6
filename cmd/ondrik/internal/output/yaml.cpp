#include "cmd/ondrik/internal/output/yaml.h"

namespace ondrik::output {

Result<void> yamlWriter::Render(const Renderable& payload) {
  TRY_ASSIGN(text, payload.yaml());
  return detail::writeAll(out, text);
}

Result<void> yamlWriter::RenderTable(const std::optional<std::vector<std::string>>& headers,
                                     const std::optional<std::vector<Row>>& rows) {
  return Render(tablePayload{headers, rows});
}

}  // namespace ondrik::output
