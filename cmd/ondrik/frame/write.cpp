/*
 * Hands the text to the output layer's writeAll and returns its result unchanged.
 */
#include "cmd/ondrik/frame/write.h"

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::commands {

Result<void> writeOut(std::ostream& out, std::string_view text) { return output::detail::writeAll(out, text); }

}  // namespace ondrik::commands
