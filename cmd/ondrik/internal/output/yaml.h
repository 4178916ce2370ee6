// The YAML writer: the payload as one block-style document.
#pragma once

#include <ostream>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {

class yamlWriter final : public Writer {
 public:
  explicit yamlWriter(std::ostream& out) : out(out) {}
  output::Format Format() const override { return FormatYAML; }
  Result<void> Render(const Renderable& payload) override;
  Result<void> RenderRows(const TableRows& table) override;
  Result<void> RenderPending(const PendingBytes& doc) override;

  std::ostream& out;
};

}  // namespace ondrik::output
