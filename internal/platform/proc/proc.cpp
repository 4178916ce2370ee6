#include "internal/platform/proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <iterator>

#include <fmt/core.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/fsx/fs.h"
#include "internal/platform/fsx/wait.h"

namespace ondrik::proc {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The process descriptor behind one of its own standard streams, or -1.
int processFdOf(const std::istream* s) { return s == &std::cin ? STDIN_FILENO : -1; }
int processFdOf(const std::ostream* s) {
  if (s == &std::cout) return STDOUT_FILENO;
  if (s == &std::cerr || s == &std::clog) return STDERR_FILENO;
  return -1;
}

Error canceled() { return wrap(ErrCanceled, "wait"); }

struct SpawnActions {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// One output stream of the child that is not the process's own: the read
// end of its pipe, copied into the stream until the child closes it.
struct OutputPump {
  fsx::UniqueFd readEnd;
  std::ostream* to = nullptr;
};

// Connects child descriptor `childFd` to `stream`: the process's own
// descriptor as it is, /dev/null when there is no stream, else a pipe.
Result<void> wireOutput(SpawnActions& sa, int childFd, std::ostream* stream, std::vector<OutputPump>& pumps,
                        std::vector<fsx::UniqueFd>& childEnds) {
  if (stream == nullptr) {
    posix_spawn_file_actions_addopen(&sa.fa, childFd, "/dev/null", O_WRONLY, 0);
    return ok();
  }
  stream->flush();
  if (const int own = processFdOf(stream); own >= 0) {
    if (own != childFd) posix_spawn_file_actions_adddup2(&sa.fa, own, childFd);
    return ok();
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failf("pipe: {}", fsx::errnoText(errno));
  pumps.push_back({fsx::UniqueFd(fds[0]), stream});
  childEnds.emplace_back(fds[1]);
  posix_spawn_file_actions_adddup2(&sa.fa, fds[1], childFd);
  return ok();
}

// The child's standard input: the process's own, /dev/null, or the stream's
// whole content in an anonymous file (no pipe to keep fed, no SIGPIPE).
Result<void> wireInput(SpawnActions& sa, std::istream* stream, std::vector<fsx::UniqueFd>& childEnds) {
  if (stream == nullptr) {
    posix_spawn_file_actions_addopen(&sa.fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    return ok();
  }
  if (processFdOf(stream) == STDIN_FILENO) return ok();
  const std::string data((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
  fsx::UniqueFd fd(::memfd_create("stdin", MFD_CLOEXEC));
  if (fd.get() < 0) return failf("memfd_create: {}", fsx::errnoText(errno));
  for (std::size_t off = 0; off < data.size();) {
    const ssize_t n = ::write(fd.get(), data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failf("write stdin: {}", fsx::errnoText(errno));
    off += static_cast<std::size_t>(n);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return failf("seek stdin: {}", fsx::errnoText(errno));
  posix_spawn_file_actions_adddup2(&sa.fa, fd.get(), STDIN_FILENO);
  childEnds.push_back(std::move(fd));
  return ok();
}

// The child starts with the default handling of the terminal's signals, of
// SIGPIPE and of SIGXFSZ (which main ignores), and nothing blocked,
// whatever this process set for itself.
void resetSignals(SpawnActions& sa) {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Copies the pipes into their streams until every writer has closed them,
// or the run is cancelled.
Result<void> pumpOutputs(std::vector<OutputPump>& pumps, const Context& ctx) {
  char buf[65536];
  for (;;) {
    if (ctx.cancelled()) return fail(canceled());
    std::vector<pollfd> fds;
    std::vector<OutputPump*> owners;
    for (auto& p : pumps) {
      if (p.readEnd.get() < 0) continue;
      fds.push_back({p.readEnd.get(), POLLIN, 0});
      owners.push_back(&p);
    }
    if (fds.empty()) return ok();
    // A signal ends the wait only through `ctx`; a failed poll ends the run,
    // not the output.
    if (auto waited = fsx::waitForAny(ctx, fds, "wait", "output"); !waited.has_value())
      return fail(ctx.cancelled() ? canceled() : waited.error());
    for (std::size_t i = 0; i < owners.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        owners[i]->readEnd.reset();
        continue;
      }
      owners[i]->to->write(buf, n);
      owners[i]->to->flush();
    }
  }
}

std::string signalName(int sig) {
  const char* text = ::strsignal(sig);
  std::string name = text != nullptr ? text : fmt::format("signal {}", sig);
  if (!name.empty()) name[0] = ascii::toLower(name[0]);
  return name;
}

Result<void> exitResult(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return ok();
    return failf("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status))
    return failf("signal: {}{}", signalName(WTERMSIG(status)), WCOREDUMP(status) ? " (core dumped)" : "");
  return failf("wait: unexpected status {}", status);
}

// A started child: waited for once, or killed and reaped when it is let go
// unwaited (a cancelled run), so that it never outlives the call.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  Result<void> wait(const Context& ctx) {
    TRY(untilExited(ctx));
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      // Only `ctx` ends the wait: an interrupt alone does not.
      if (errno == EINTR) continue;
      return failf("wait: {}", fsx::errnoText(errno));
    }
    pid_ = -1;
    return exitResult(status);
  }

 private:
  // Returns once the child has ended (or at once when `ctx` can never be
  // cancelled, leaving waitpid to block), or fails when `ctx` is cancelled
  // first.
  Result<void> untilExited(const Context& ctx) const {
    if (ctx.cancelled()) return fail(canceled());
    const std::vector<int> cancelFds = ctx.cancelFds();
    if (cancelFds.empty()) return ok();
    // The system call itself: the C library declares its wrapper without C
    // linkage for C++.
    fsx::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (pidfd.get() < 0) {
      // A kernel without process descriptors: look again after short pauses
      // that the cancellation cuts short.
      for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
          return ok();
        if (!ctx.sleepFor(std::chrono::milliseconds(20))) return fail(canceled());
      }
    }
    // The descriptor turns readable when the child ends. A failed poll
    // leaves waitpid the last word.
    const auto waited = fsx::waitFor(ctx, pidfd.get(), POLLIN, "wait", "child");
    if (!waited.has_value() && ctx.cancelled()) return fail(canceled());
    return ok();
  }

  pid_t pid_;
};

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<std::string> lookPath(const std::string& file, std::string_view searchPath) {
  if (file.empty()) return std::nullopt;
  if (file.find('/') != std::string::npos) {
    if (isExecutableFile(file)) return file;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = fmt::format("{}/{}", dir, file);
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<void> run(const Program& program, const Context& ctx) {
  SpawnActions sa;
  std::vector<OutputPump> pumps;
  std::vector<fsx::UniqueFd> childEnds;  // the parent's copies of what only the child keeps
  TRY(wireInput(sa, program.in, childEnds));
  TRY(wireOutput(sa, STDOUT_FILENO, program.out, pumps, childEnds));
  TRY(wireOutput(sa, STDERR_FILENO, program.err, pumps, childEnds));
  // Nothing else of ours (a connection among it) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&sa.fa, STDERR_FILENO + 1);
  resetSignals(sa);

  auto argv = cStrings(program.argv);
  auto envp = cStrings(program.env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.path.c_str(), &sa.fa, &sa.attr, argv.data(), envp.data());
  childEnds.clear();  // the pipes reach end of file when the child closes them
  if (rc != 0) return fail(fsx::pathError("fork/exec", program.path, rc));
  Child child(pid);
  TRY(pumpOutputs(pumps, ctx));
  return child.wait(ctx);
}

}  // namespace ondrik::proc
