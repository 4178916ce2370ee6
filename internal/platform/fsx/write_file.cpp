#include "internal/platform/fsx/write_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "internal/platform/fsx/atomic_file.h"
#include "internal/platform/fsx/fs.h"
#include "internal/platform/fsx/wait.h"

namespace ondrik::fsx {
namespace {

Error refusal(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return pathError("open", path, EISDIR);
  const char* what = S_ISSOCK(mode) ? "is a socket" : S_ISBLK(mode) ? "is a block device" : "not a regular file";
  return Error(std::make_shared<PathError>("open", path, 0, what));
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `st` is the file open on the process's standard output or error.
bool isStandardStream(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && sameFile(s, st)) return true;
  }
  return false;
}

Result<void> closeFd(UniqueFd& fd, const std::string& path) {
  int raw = fd.release();
  if (::close(raw) != 0 && errno != EINTR) return fail(pathError("close", path, errno));
  return ok();
}

// The directory part of `path` with its final separator ("./" for a bare
// name), so that a link's relative text joins it as the kernel joins it:
// no lexical clean-up, which a ".." after a linked directory would defeat.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// A link the kernel itself would not follow: in a sticky directory that
// others can write (/tmp), one owned neither by the user nor by the
// directory's owner, so a link planted there never redirects the write.
Result<void> followable(const std::string& dir, const struct stat& link, const std::string& shown) {
  if (link.st_uid == ::geteuid()) return ok();
  struct stat d {};
  if (::stat(dir.c_str(), &d) != 0) return fail(pathError("open", shown, errno));
  const bool shared = (d.st_mode & S_ISVTX) != 0 && (d.st_mode & S_IWOTH) != 0;
  if (shared && d.st_uid != link.st_uid) return fail(pathError("open", shown, EACCES));
  return ok();
}

// The last name of the chain of links at `path`, each link checked as
// above. For a chain that ends at nothing (a dangling link) this is where
// the new file is made: the kernel cannot say, having nothing to open.
Result<std::string> chainEnd(const std::string& path) {
  std::string cur = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit
    struct stat lst {};
    if (::lstat(cur.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return cur;
    const std::string dir = parentOf(cur);
    TRY(followable(dir, lst, path));
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf);
    if (n < 0) return fail(pathError("open", path, errno));
    if (static_cast<std::size_t>(n) == sizeof buf) return fail(pathError("open", path, ENAMETOOLONG));
    const std::string text(buf, static_cast<std::size_t>(n));
    cur = text.starts_with('/') ? text : dir + text;
  }
  return fail(pathError("open", path, ELOOP));
}

// What a link leads to. The chain is checked link by link, then followed by
// the kernel itself (/proc's links to open files included): the file's
// status and, for a regular file, the name it has in its directory, empty
// when it has none that leads back to it (unlinked since). Nothing at the
// end of the chain: no status, and the chain's last name.
struct LinkEnd {
  std::string name;
  std::optional<struct stat> st;
};

Result<LinkEnd> followLink(const std::string& path) {
  TRY_ASSIGN(last, chainEnd(path));
  const int raw = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (raw < 0) {
    if (errno != ENOENT) return fail(pathError("open", path, errno));
    return LinkEnd{std::move(last), std::nullopt};
  }
  UniqueFd fd(raw);
  TRY_ASSIGN(st, statFd(fd.get(), path));
  LinkEnd end{{}, st};
  if (!S_ISREG(st.st_mode)) return end;
  char buf[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  const ssize_t n = ::readlink(self.c_str(), buf, sizeof buf);
  struct stat named {};
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    std::string name(buf, static_cast<std::size_t>(n));
    if (::lstat(name.c_str(), &named) == 0 && sameFile(named, st)) end.name = std::move(name);
  }
  return end;
}

// A named pipe without a reader refuses an open that does not wait (ENXIO)
// and offers nothing to poll until a reader comes: the writer looks again
// after a pause that the run's cancellation cuts short, growing to this.
constexpr std::chrono::milliseconds kLongestLook{100};

// Opens a device or a pipe for writing without blocking, so that waiting
// for a named pipe's reader ends with the run.
Result<UniqueFd> openWriter(const std::string& path, mode_t seen, const Context& ctx) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    const int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (raw >= 0) return UniqueFd(raw);
    const int err = errno;
    if (err == EINTR) {
      if (ctx.cancelled()) return fail(canceledAt("open", path));
      continue;
    }
    if (err != ENXIO || !S_ISFIFO(seen)) return fail(pathError("open", path, err));
    if (!ctx.sleepFor(pause)) return fail(canceledAt("open", path));
    pause = std::min(pause * 2, kLongestLook);
  }
}

// A device or a pipe: opened as any writer would (a named pipe waits for its
// reader) and written through. Appending leaves what a shell redirection
// put before alone; devices and pipes have no end to append at. Every wait
// ends with the run's cancellation: an interrupt is the user stopping the
// run, not a hiccup to retry into a pipe nobody reads.
Result<void> writeInto(const std::string& path, std::string_view data, mode_t seen, const Context& ctx) {
  TRY_ASSIGN(fd, openWriter(path, seen, ctx));
  TRY_ASSIGN(st, statFd(fd.get(), path));
  // Something else may have taken the path since it was looked at.
  if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode)) return fail(refusal(path, st.st_mode));
  TRY(writeAll(fd.get(), data, path, ctx));
  return closeFd(fd, path);
}

// A new regular file at `target` in one step, or the old one left whole:
// where the directory takes no new file or refuses the rename over the old
// one, the write is refused. Rewriting the old file in place instead would
// lose it to the first failure (a full disk) after its truncation.
Result<void> replace(const std::string& target, const std::string& shown, std::string_view data, mode_t bits) {
  TRY_ASSIGN(tmp, AtomicFile::create(target, shown));
  TRY(tmp.chmod(bits));
  TRY(tmp.write(data));
  return tmp.commit();
}

}  // namespace

Result<void> writeFile(const std::string& path, std::string_view data, FileMode mode, const Context& ctx) {
  struct stat st {};
  // Nothing there, or a path that cannot be reached: the temporary file's
  // open says why.
  if (::lstat(path.c_str(), &st) != 0) return replace(path, path, data, mode.forNew());
  if (S_ISREG(st.st_mode)) return replace(path, path, data, mode.forExisting(st.st_mode));
  if (S_ISLNK(st.st_mode)) {
    TRY_ASSIGN(end, followLink(path));
    if (!end.st) return replace(end.name, path, data, mode.forNew());
    st = *end.st;
    if (S_ISREG(st.st_mode)) {
      if (isStandardStream(st)) return writeInto(path, data, st.st_mode, ctx);
      // Unlinked since it was opened: there is no name to put a new file at.
      if (end.name.empty())
        return fail(Error(std::make_shared<PathError>("open", path, 0, "has no name it can be replaced at")));
      return replace(end.name, path, data, mode.forExisting(st.st_mode));
    }
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return writeInto(path, data, st.st_mode, ctx);
  return fail(refusal(path, st.st_mode));
}

}  // namespace ondrik::fsx
