// The exit-status policy: the one place that prints a run's error, and the
// status every run ends with. Scripts rely on the statuses; no other is
// produced.
#pragma once

#include <iosfwd>
#include <optional>

#include "internal/platform/cli/command.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"

namespace ondrik {

namespace output {
class APIError;
}  // namespace output

inline constexpr int exitOK = 0;
// Any other failure: a transport error, a server answer of no named kind,
// a missing required flag.
inline constexpr int exitFailure = 1;
// A fault of the input or the command line.
inline constexpr int exitUsage = 2;
// Authentication or configuration: no server, no token, an unsafe
// configuration file, a 401.
inline constexpr int exitAuthOrConfig = 3;
// Not found or forbidden: a 403 or 404.
inline constexpr int exitNotFoundOrForbidden = 4;
// Denied by relation-based access control.
inline constexpr int exitRebacDenied = 77;

// Writes at most one line about `err` to `stderr` and chooses the status.
// The line's text is masked by `mask` (the run's), whole, before its
// control characters are escaped.
int exitCodeFor(const std::optional<Error>& err, const cli::Command& root, std::ostream& stderr,
                const TextMask* mask = nullptr);

// The status of a run that ends in this problem: a relation-based denial,
// then the platform's named problem codes, then the HTTP status alone.
int exitCodeForAPIError(const output::APIError& e);

}  // namespace ondrik
