// File-system helpers with the error texts the tool prints: "<op> <path>:
// <reason>" with the lower-case system reason ("open /x: no such file or
// directory"), and a not-found error that callers can test for.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::fsx {

// Matched (through ondrik::is) by every failure whose cause is a missing file.
inline constexpr Sentinel ErrNotExist{[] { return newError("file does not exist"); }};

// "<op> <path>: <reason>". The reason is the system's text for `err`, or
// `reason` when the failure has no errno of its own.
class PathError final : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int err, std::string reason = {});
  std::string text() const override;
  bool matches(const ErrorNode* target) const override;

  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int err() const { return err_; }
  // What went wrong, without the operation and the path.
  std::string reason() const;

 private:
  std::string op_;
  std::string path_;
  int err_;
  std::string reason_;
};

Error pathError(std::string op, std::string path, int err);
// "<op> <from> <to>: <reason>", as a failed rename reports both names.
Error linkError(std::string op, std::string from, std::string to, int err);

// The system's text for an errno value with a lower-case first letter.
std::string errnoText(int err);

// Owns a file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// Writes all of `data` to an open descriptor; failure reads "write <path>:
// ...". A descriptor that is not ready (a pipe nobody drains, opened
// without blocking) is waited on beside `ctx`; a write interrupted by a
// signal begins again unless `ctx` was cancelled ("write <path>: context
// canceled").
Result<void> writeAll(int fd, std::string_view data, const std::string& path, const Context& ctx);

// Opens `path` for reading without blocking on a FIFO or a terminal, so the
// caller can look at the file (fstat) before reading from it.
Result<UniqueFd> openRead(const std::string& path);
// fstat of an open descriptor; failure reads "stat <path>: ...".
Result<struct stat> statFd(int fd, const std::string& path);
// Reads an open regular file to its end, at most `cap` bytes; more fails as
// readBounded's cap does. Anything other than a regular file is refused
// ("read <path>: is a directory", "read <path>: not a regular file"): a
// FIFO or a device could block forever or never end. A file that answers
// "try again" (some of /proc's) is waited on beside `ctx`, as a pipe is.
Result<std::string> readAll(int fd, const std::string& path, const struct stat& st, std::size_t cap,
                            const Context& ctx);
// Reads an open regular file or pipe to its end, at most `cap` bytes; more
// fails ("read <path>: input exceeds the <cap>-byte limit") rather than
// being cut. Directories, devices and sockets are refused as by readAll.
// A pipe is waited on beside `ctx` before each read (fsx/wait.h), so a
// writer that never comes or never writes does not outlive the run.
Result<std::string> readBounded(int fd, const std::string& path, const struct stat& st, std::size_t cap,
                                const Context& ctx);
// Opens `path` and reads it as readBounded does. A named pipe is opened
// without waiting and then waited on for its writer, as a plain reader of it
// would wait in its open.
Result<std::string> readBoundedPath(const std::string& path, std::size_t cap, const Context& ctx);
// A run's standard input (descriptor `fd`, 0 for the process's own),
// whatever it is, read to its end as readBounded does and named "stdin" in
// its errors: a closed descriptor or a directory fails ("read stdin: bad
// file descriptor"), never reads as empty.
Result<std::string> readStdin(int fd, std::size_t cap, const Context& ctx);
// For the start of the process: when it was started with descriptor 0
// closed, an O_PATH descriptor takes the place, on which every read fails
// as on a closed one ("bad file descriptor"). Otherwise the first file or
// pipe the run opens would become its standard input.
void holdClosedStdin();

// Creates `path` and any missing parents with `mode` (before the umask); an
// existing directory is success, an existing non-directory "mkdir <path>:
// not a directory".
Result<void> mkdirAll(const std::string& path, mode_t mode);
// chmod(2); failure reads "chmod <path>: ...".
Result<void> chmod(const std::string& path, mode_t mode);

// Lexical path clean-up: one separator between elements, no "." elements,
// ".." resolved against the preceding element (and dropped at the root);
// "." for an empty result.
std::string cleanPath(std::string_view path);
// The elements joined with "/" (empty ones skipped) and cleaned.
std::string joinPath(std::initializer_list<std::string_view> elems);
// All but the last element of `path`, cleaned ("." when there is none).
std::string dirName(std::string_view path);

}  // namespace ondrik::fsx
