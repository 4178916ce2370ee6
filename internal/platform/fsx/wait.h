// Waits on a descriptor that end with the run: every wait for a pipe, a
// terminal or a device to become ready polls the run's cancellation
// descriptors beside it, so an interrupt or termination that lands before
// or during the wait ends it at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct pollfd;

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::fsx {

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT), a hang-up or
// an error, which the next read or write then reports. Cancellation fails
// with "<op> <path>: context canceled" (matching ErrCanceled); a
// failed poll reads "<op> <path>: <reason>".
Result<void> waitFor(const Context& ctx, int fd, short events, std::string_view op, const std::string& path);

// The same wait on several descriptors: returns once any of `fds` reports
// one of its events, a hang-up or an error (their revents say which), with
// waitFor's failures. `fds` comes back as given, with the revents of the
// last poll.
Result<void> waitForAny(const Context& ctx, std::vector<pollfd>& fds, std::string_view op, const std::string& path);

// The cancellation error of a wait, "<op> <path>: context canceled".
Error canceledAt(std::string_view op, const std::string& path);

}  // namespace ondrik::fsx
