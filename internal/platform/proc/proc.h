// Child processes: a program found on a search path, started with exactly
// the arguments and environment given (no shell in between), its standard
// streams wired to the caller's, waited for to its end.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::proc {

// The path of the program `file`: `file` itself when it holds a "/" (and is
// an executable regular file), else the first executable regular file named
// `file` in a directory of `searchPath` (entries separated by ":"). Empty
// and relative entries are skipped: they would run whatever program of that
// name sits in the working directory. Nothing when there is none.
std::optional<std::string> lookPath(const std::string& file, std::string_view searchPath);

// What runs and how its standard streams are wired. A stream that is the
// process's own (std::cin, std::cout, std::cerr, std::clog) is handed over
// as its descriptor, so a terminal stays the child's; a null one is
// /dev/null. Another input stream is read whole first and given to the child
// as a file; another output stream is fed from a pipe until the child closes
// it.
struct Program {
  std::string path;               // the file to execute, as lookPath gives it
  std::vector<std::string> argv;  // the program's own name first
  std::vector<std::string> env;   // NAME=value entries: the child's complete environment
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// Starts the program and waits for its end. The child gets no descriptor of
// ours beyond its three streams, no blocked signals, and the default
// handling of the interrupt, termination, quit, hang-up and broken-pipe
// signals. Fails with "fork/exec <path>: <reason>" when it cannot start,
// "exit status N" for a non-zero exit, "signal: <name>" (" (core dumped)"
// after it) for a child a signal ended.
//
// The wait ends with `ctx`: a cancellation fails it with "wait: context
// canceled" (matching ErrCanceled), and the child is killed and
// reaped before the call returns. A caller whose child answers the
// terminal's interrupt for itself waits under a context that is never
// cancelled.
[[nodiscard]] Result<void> run(const Program& program, const Context& ctx);

}  // namespace ondrik::proc
