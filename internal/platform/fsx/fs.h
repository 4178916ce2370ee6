// File-system helpers with the error texts the tool prints: "<op> <path>:
// <reason>" with the lower-case system reason ("open /x: no such file or
// directory"), and a not-found error that callers can test for.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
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

// Whether opening a path follows a symbolic link in its last element.
// Refuse fails on one ("open <path>: too many levels of symbolic links").
enum class Links { Follow, Refuse };

// Opens `path` for reading without blocking on a FIFO or a terminal, so the
// caller can look at the file (fstat) before reading it as a descriptor
// Source. Failure reads "open <path>: ...".
Result<UniqueFd> openRead(const std::string& path, Links links = Links::Follow);
// fstat of an open descriptor; failure reads "stat <path>: ...".
Result<struct stat> statFd(int fd, const std::string& path);

// What a descriptor's read takes; anything else is refused before a byte is
// read ("read <name>: is a directory", "read <name>: not a regular file").
enum class Accept {
  RegularFile,
  // A regular file or a pipe (`--token-file <(pass show ...)`); a device
  // could block forever or never end.
  FileOrPipe,
  // Whatever the descriptor is (standard input: a terminal, a socket);
  // what cannot be read fails in the read ("read stdin: is a directory").
  Anything,
};

struct ReadOptions {
  // More bytes fail ("read <name>: input exceeds the <limit>-byte limit")
  // rather than being cut.
  std::size_t limit;
  Accept accept = Accept::FileOrPipe;
  // For a Source::file.
  Links links = Links::Follow;
};

// Where a read takes its bytes from, and the name its errors give.
class Source {
 public:
  // The file at `path`, opened for the read without blocking and read
  // through that one descriptor: a named pipe is then waited on for its
  // writer, as a plain reader of it would wait in its open, and a writer
  // that came and went in between is not lost.
  static Source file(std::string path) { return Source(Kind::File, std::move(path), -1); }
  // A descriptor the caller opened and still owns; errors name `name`.
  static Source descriptor(int fd, std::string name) { return Source(Kind::Descriptor, std::move(name), fd); }

  const std::string& name() const { return name_; }

 private:
  enum class Kind { File, Descriptor };
  Source(Kind kind, std::string name, int fd) : kind_(kind), name_(std::move(name)), fd_(fd) {}
  friend Result<std::string> read(const Context&, const Source&, const ReadOptions&);

  Kind kind_;
  std::string name_;
  int fd_;
};

// Reads `from` to its end. Every wait (a pipe's writer that never comes or
// never writes, a terminal, a file that answers "try again" as some of
// /proc's do) polls `ctx`'s cancellation beside it (fsx/wait.h), so no read
// outlives the run: "read <name>: context canceled". A descriptor's
// blocking mode is left as it was (descriptor 0 is shared with the shell).
Result<std::string> read(const Context& ctx, const Source& from, const ReadOptions& opts);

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
