// Standard output for what a command writes itself rather than renders
// through Deps.Output (a prompt, a confirmation line, a script, a document
// passed through): Deps.Stdout is the one handle, writeOut the one way to it.
#pragma once

#include <iosfwd>
#include <string_view>

#include "cmd/ondrik/commands/deps.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// `text` in one write, flushed: "output: write failed" when the stream fails.
[[nodiscard]] Result<void> writeOut(std::ostream& out, std::string_view text);
// The same where a runner's streams may be left unset: nothing is written then.
[[nodiscard]] inline Result<void> writeOut(std::ostream* out, std::string_view text) {
  return out == nullptr ? ok() : writeOut(*out, text);
}
[[nodiscard]] inline Result<void> writeOut(const Deps& deps, std::string_view text) {
  return writeOut(deps.Stdout, text);
}

}  // namespace ondrik::commands
