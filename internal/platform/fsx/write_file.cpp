#include "internal/platform/fsx/write_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/platform/fsx/atomic_file.h"
#include "internal/platform/fsx/fs.h"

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

// A device or a pipe: opened as any writer would (a named pipe waits for its
// reader) and written through. Appending leaves what a shell redirection
// put before alone; devices and pipes have no end to append at. An
// interrupting signal ends the write: it is the user stopping the run, not
// a hiccup to retry into a pipe nobody reads.
Result<void> writeInto(const std::string& path, std::string_view data) {
  const int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) return fail(pathError("open", path, errno));
  UniqueFd fd(raw);
  TRY_ASSIGN(st, statFd(fd.get(), path));
  // Something else may have taken the path since it was looked at.
  if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode)) return fail(refusal(path, st.st_mode));
  TRY(writeAll(fd.get(), data, path, Interrupted::Fail));
  return closeFd(fd, path);
}

// The existing file truncated and written again, where no new file can be
// made next to it. Its bits are set before the old content goes, so a
// failure there leaves the file as it was.
Result<void> rewriteInPlace(const std::string& path, std::string_view data, mode_t bits, const struct stat& seen) {
  const int raw = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (raw < 0) return fail(pathError("open", path, errno));
  UniqueFd fd(raw);
  TRY_ASSIGN(st, statFd(fd.get(), path));
  if (!S_ISREG(st.st_mode) || !sameFile(st, seen)) return fail(refusal(path, st.st_mode));
  if (int fl = ::fcntl(fd.get(), F_GETFL); fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  if ((st.st_mode & 07777) != bits && ::fchmod(fd.get(), bits) != 0) return fail(pathError("chmod", path, errno));
  if (::ftruncate(fd.get(), 0) != 0) return fail(pathError("truncate", path, errno));
  TRY(writeAll(fd.get(), data, path, Interrupted::Retry));
  if (::fsync(fd.get()) != 0) return fail(pathError("sync", path, errno));
  return closeFd(fd, path);
}

// A new regular file at the path, or the existing one (`old`) rewritten in
// place when its directory takes no new file.
Result<void> replace(const std::string& path, std::string_view data, mode_t bits, const struct stat* old) {
  auto tmp = AtomicFile::create(path);
  if (!tmp.has_value()) {
    const auto* pe = as<PathError>(tmp.error());
    if (old != nullptr && pe != nullptr && (pe->err() == EACCES || pe->err() == EPERM))
      return rewriteInPlace(path, data, bits, *old);
    return fail(tmp.error());
  }
  TRY(tmp->chmod(bits));
  TRY(tmp->write(data));
  return tmp->commit();
}

}  // namespace

Result<void> writeFile(const std::string& path, std::string_view data, FileMode mode) {
  struct stat lst {};
  // Nothing there, or a path that cannot be reached: the temporary file's
  // open says why.
  if (::lstat(path.c_str(), &lst) != 0) return replace(path, data, mode.forNew(), nullptr);
  if (S_ISREG(lst.st_mode)) return replace(path, data, mode.forExisting(lst.st_mode), &lst);

  struct stat st = lst;
  if (S_ISLNK(lst.st_mode)) {
    if (::stat(path.c_str(), &st) != 0) return replace(path, data, mode.forNew(), nullptr);
    if (S_ISREG(st.st_mode)) {
      if (isStandardStream(st)) return writeInto(path, data);
      return replace(path, data, mode.forNew(), nullptr);
    }
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return writeInto(path, data);
  return fail(refusal(path, st.st_mode));
}

}  // namespace ondrik::fsx
