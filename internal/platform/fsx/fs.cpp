#include "internal/platform/fsx/fs.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace ondrik::fsx {

PathError::PathError(std::string op, std::string path, int err, std::string reason)
    : op_(std::move(op)), path_(std::move(path)), err_(err), reason_(std::move(reason)) {}

std::string PathError::text() const {
  return op_ + " " + path_ + ": " + (reason_.empty() ? errnoText(err_) : reason_);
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
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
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

Result<void> writeAll(int fd, std::string_view data, const std::string& path, Interrupted onSignal) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR && onSignal == Interrupted::Retry) continue;
      return fail(pathError("write", path, errno));
    }
    if (n == 0) return fail(Error(std::make_shared<PathError>("write", path, 0, "short write")));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

Result<UniqueFd> openRead(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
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

// Reads to the end, from a descriptor switched to plain blocking reads (a
// pipe opened without blocking would answer "try again" until its writer
// writes); more than `cap` bytes fail.
Result<std::string> readToEnd(int fd, const std::string& path, const struct stat& st, std::size_t cap) {
  if (int fl = ::fcntl(fd, F_GETFL); fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if (static_cast<std::size_t>(st.st_size) > cap) return fail(overCap(path, cap));
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(pathError("read", path, errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > cap) return fail(overCap(path, cap));
  }
  return out;
}

Result<void> refuseUnreadable(const std::string& path, const struct stat& st, bool pipes) {
  if (S_ISDIR(st.st_mode)) return fail(pathError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode) && !(pipes && S_ISFIFO(st.st_mode)))
    return fail(Error(std::make_shared<PathError>("read", path, 0, "not a regular file")));
  return ok();
}

}  // namespace

Result<std::string> readAll(int fd, const std::string& path, const struct stat& st) {
  TRY(refuseUnreadable(path, st, false));
  return readToEnd(fd, path, st, std::numeric_limits<std::size_t>::max());
}

Result<std::string> readBounded(int fd, const std::string& path, const struct stat& st, std::size_t cap) {
  TRY(refuseUnreadable(path, st, true));
  return readToEnd(fd, path, st, cap);
}

Result<std::string> readBoundedPath(const std::string& path, std::size_t cap) {
  TRY_ASSIGN(fd, openRead(path));
  TRY_ASSIGN(st, statFd(fd.get(), path));
  if (S_ISFIFO(st.st_mode)) {
    // Opened without blocking, a pipe whose writer has not yet come reads as
    // empty: wait on this descriptor until the writer has written or left.
    // (Opening the path again would lose a writer that came and went in
    // between, and then wait for another one forever.)
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(pathError("read", path, errno));
    struct pollfd p {fd.get(), POLLIN, 0};
    int n;
    do {
      n = ::poll(&p, 1, -1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(pathError("read", path, errno));
  }
  return readBounded(fd.get(), path, st, cap);
}

Result<std::string> readBounded(std::istream& in, std::size_t cap) {
  std::string out;
  char buf[65536];
  while (out.size() <= cap) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return failf("read stdin: input stream failed");
    if (!in) break;
  }
  if (out.size() > cap) return fail(overCap("stdin", cap));
  return out;
}

Result<std::string> readRegularFile(const std::string& path) {
  TRY_ASSIGN(fd, openRead(path));
  TRY_ASSIGN(st, statFd(fd.get(), path));
  return readAll(fd.get(), path, st);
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
