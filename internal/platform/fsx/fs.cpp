#include "internal/platform/fsx/fs.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "internal/platform/core/ascii.h"
#include "internal/platform/fsx/wait.h"

namespace ondrik::fsx {

PathError::PathError(std::string op, std::string path, int err, std::string reason)
    : op_(std::move(op)), path_(std::move(path)), err_(err), reason_(std::move(reason)) {}

std::string PathError::reason() const { return reason_.empty() ? errnoText(err_) : reason_; }

std::string PathError::text() const {
  return op_ + " " + path_ + ": " + reason();
}

bool PathError::matches(const ErrorNode* target) const {
  return err_ == ENOENT && target == ErrNotExist.node();
}

Error pathError(std::string op, std::string path, int err) {
  return Error(std::make_shared<PathError>(std::move(op), std::move(path), err));
}

namespace {
class LinkError final : public ErrorNode {
 public:
  LinkError(std::string op, std::string from, std::string to, int err)
      : op_(std::move(op)), from_(std::move(from)), to_(std::move(to)), err_(err) {}
  std::string text() const override { return op_ + " " + from_ + " " + to_ + ": " + errnoText(err_); }
  bool matches(const ErrorNode* target) const override {
    return err_ == ENOENT && target == ErrNotExist.node();
  }

 private:
  std::string op_, from_, to_;
  int err_;
};
}  // namespace

Error linkError(std::string op, std::string from, std::string to, int err) {
  return Error(std::make_shared<LinkError>(std::move(op), std::move(from), std::move(to), err));
}

std::string errnoText(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  std::string s = ::strerror_r(err, buf, sizeof buf);
  if (!s.empty()) s[0] = ascii::toLower(s[0]);
  return s;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<void> writeAll(int fd, std::string_view data, const std::string& path, const Context& ctx) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        if (ctx.cancelled()) return fail(canceledAt("write", path));
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        TRY(waitFor(ctx, fd, POLLOUT, "write", path));
        continue;
      }
      return fail(pathError("write", path, errno));
    }
    if (n == 0) return fail(Error(std::make_shared<PathError>("write", path, 0, "short write")));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<UniqueFd> openRead(const std::string& path, Links links) {
  const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(pathError("open", path, errno));
  return UniqueFd(fd);
}

Result<struct stat> statFd(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(pathError("stat", path, errno));
  return st;
}

namespace {

Error overCap(const std::string& path, std::size_t cap) {
  return Error(std::make_shared<PathError>("read", path, 0, fmt::format("input exceeds the {}-byte limit", cap)));
}

// Reads to the end; more than `cap` bytes fail. Anything but a regular file
// can keep a reader waiting (a pipe's writer that never comes or never
// writes, a terminal), so it is waited on beside the run's cancellation
// before each read; its blocking mode is left as it was (descriptor 0 is
// shared with the shell). A descriptor that answers "try again", whatever
// it is (/proc/kmsg is a regular file), is waited on before the next read,
// never read again at once.
Result<std::string> readToEnd(int fd, const std::string& path, const struct stat& st, std::size_t cap,
                              const Context& ctx) {
  const bool mayWait = !S_ISREG(st.st_mode);
  const int flags = ::fcntl(fd, F_GETFL);
  const bool nonBlocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
  bool wait = mayWait;  // before the next read
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::size_t>(st.st_size) > cap) return fail(overCap(path, cap));
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[16384];
  for (;;) {
    if (wait) TRY(waitFor(ctx, fd, POLLIN, "read", path));
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) {
        if (ctx.cancelled()) return fail(canceledAt("read", path));
        wait = mayWait || err != EINTR;
        continue;
      }
      return fail(pathError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > cap) return fail(overCap(path, cap));
    // Once something came, a descriptor that does not block is read again
    // at once: an empty pipe whose writer is still there answers "try
    // again", one whose writer has left answers the end. (A pipe whose
    // writer left before it was opened never reports that to poll.)
    wait = mayWait && !nonBlocking;
  }
  return out;
}

Result<void> refuseUnreadable(const std::string& path, const struct stat& st, Accept accept) {
  if (accept == Accept::Anything) return ok();
  if (S_ISDIR(st.st_mode)) return fail(pathError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode) && !(accept == Accept::FileOrPipe && S_ISFIFO(st.st_mode)))
    return fail(Error(std::make_shared<PathError>("read", path, 0, "not a regular file")));
  return ok();
}

}  // namespace

Result<std::string> read(const Context& ctx, const Source& from, const ReadOptions& opts) {
  const std::string& name = from.name_;
  UniqueFd opened;
  int fd = from.fd_;
  if (from.kind_ == Source::Kind::File) {
    TRY_ASSIGN(own, openRead(name, opts.links));
    opened = std::move(own);
    fd = opened.get();
  }
  // A descriptor that cannot be looked at cannot be read either (descriptor
  // 0 closed).
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(pathError("read", name, errno));
  TRY(refuseUnreadable(name, st, opts.accept));
  return readToEnd(fd, name, st, opts.limit, ctx);
}

void holdClosedStdin() {
  if (::fcntl(STDIN_FILENO, F_GETFD) >= 0 || errno != EBADF) return;
  // The lowest free descriptor: 0 itself. Close-on-exec, so a child starts
  // without a standard input just as this process did.
  const int fd = ::open("/", O_PATH | O_CLOEXEC);
  if (fd > STDIN_FILENO) ::close(fd);
}

Result<void> mkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ok();
    return fail(pathError("mkdir", path, ENOTDIR));
  }
  // Create the parent first, then this element.
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && path[j - 1] != '/') --j;
  if (j > 1) TRY(mkdirAll(path.substr(0, j - 1), mode));
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    // "foo/." and races with another creator end here with an existing directory.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ok();
    return fail(pathError("mkdir", path, err));
  }
  return ok();
}

Result<void> chmod(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return fail(pathError("chmod", path, errno));
  return ok();
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    std::string_view elem = path.substr(i, j - i);
    i = j;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(elem);
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (auto e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  if (joined.empty()) return "";
  return cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

}  // namespace ondrik::fsx
