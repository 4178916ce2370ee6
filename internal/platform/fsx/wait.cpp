#include "internal/platform/fsx/wait.h"

#include <poll.h>

#include <cerrno>
#include <vector>

#include "internal/platform/fsx/fs.h"

namespace ondrik::fsx {

Error canceledAt(std::string_view op, const std::string& path) {
  return wrap(ErrCanceled, std::string(op) + " " + path);
}

Result<void> waitFor(const Context& ctx, int fd, short events, std::string_view op, const std::string& path) {
  std::vector<pollfd> fds{pollfd{fd, events, 0}};
  return waitForAny(ctx, fds, op, path);
}

Result<void> waitForAny(const Context& ctx, std::vector<pollfd>& fds, std::string_view op, const std::string& path) {
  const std::size_t own = fds.size();
  for (int c : ctx.cancelFds()) fds.push_back(pollfd{c, POLLIN, 0});
  auto waited = [&]() -> Result<void> {
    for (;;) {
      // The flag first: a cancellation made before the wait began is seen
      // even where the context has no descriptor of its own.
      if (ctx.cancelled()) return fail(canceledAt(op, path));
      const int n = ::poll(fds.data(), fds.size(), -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(pathError(std::string(op), path, errno));
      }
      if (ctx.cancelled()) return fail(canceledAt(op, path));
      // Anything on the descriptors themselves (POLLNVAL included) is for
      // the read or write to report.
      for (std::size_t i = 0; i < own; ++i)
        if (fds[i].revents != 0) return ok();
    }
  }();
  fds.resize(own);
  return waited;
}

}  // namespace ondrik::fsx
