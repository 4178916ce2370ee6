// The JSON writer: the payload encoded with two-blank indentation.
#pragma once

#include <ostream>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {

class jsonWriter final : public Writer {
 public:
  explicit jsonWriter(std::ostream& out) : out(out) {}
  output::Format Format() const override { return FormatJSON; }
  Result<void> Render(const Renderable& payload) override;
  Result<void> RenderRows(const TableRows& table) override;
  Result<void> RenderPending(const PendingBytes& doc) override;

  std::ostream& out;
};

}  // namespace ondrik::output
