// A built executable run as a child process: standard input empty (or as
// asked), exactly
// the given environment (HOME a fresh directory), both output streams kept
// in files; and a child set apart from the test (another user, a file size
// limit). Header-only, like temp_dir.h.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {

struct Spawned {
  pid_t pid = -1;
  TempDir dir{"ondrik-exe"};
  std::string out() const { return dir.read("stdout"); }
  std::string err() const { return dir.read("stderr"); }
};

// The unprivileged user.
inline constexpr uid_t kNobody = 65534;

// What sets a child apart from the test. Root writes where no user may (a
// directory without write permission, a sticky directory's other files), so
// a test of what a user cannot do runs its child as nobody when it runs as
// root; a file size limit makes a write fail part way ("file too large"),
// as a full disk does, without a file system of its own.
struct Apart {
  bool asNobody = false;  // as the test's own user when that is not root
  rlim_t fileSize = RLIM_INFINITY;
};

// Enters `a` in a child between fork and exec, with only the calls that are
// safe there; false when it could not.
inline bool enterApart(const Apart& a) {
  if (a.fileSize != RLIM_INFINITY) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;  // kept across exec: the write fails instead
    struct rlimit lim {};
    if (::sigaction(SIGXFSZ, &ignore, nullptr) != 0 || ::getrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
    lim.rlim_cur = a.fileSize;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return false;
  }
  if (!a.asNobody || ::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// Runs `fn` in a child process set apart by `a` and returns the text `fn`
// returned there (or says why it could not run).
inline std::string runApart(const Apart& a, const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string text = enterApart(a) ? fn() : "could not set the child apart";
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// Starts `exe` with `args` and exactly `env`, plus HOME=<s.dir>. Standard
// input reads `streams.stdinPath`, or is closed when it is null; standard
// output goes to `streams.stdoutPath` when one is given (/dev/full), else to
// s.out(). The child is set apart by `apart`; under a file size limit it
// starts with SIGXFSZ at its default, as from a shell, so that the program
// is the one that must turn the signal into a failing write.
struct SpawnStreams {
  const char* stdinPath = "/dev/null";
  std::string stdoutPath{};
};

inline void spawn(Spawned& s, const std::string& exe, const std::vector<std::string>& args,
                  std::vector<std::string> env, const SpawnStreams& streams = {}, const Apart& apart = {}) {
  const std::string out = streams.stdoutPath.empty() ? s.dir.file("stdout") : streams.stdoutPath;
  const std::string err = s.dir.file("stderr");
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("HOME=" + s.dir.path());
  std::vector<char*> a, e;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  if (apart.asNobody || apart.fileSize != RLIM_INFINITY) {
    // posix_spawn can do neither: the streams and the executable are opened
    // (as the test's user) before the child is set apart. Another user may
    // not reach the tree's executable by its path (a checkout under a
    // directory only root enters), but runs it from the descriptor.
    const int exeFd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(exeFd, 0) << exe;
    s.pid = ::fork();
    ASSERT_GE(s.pid, 0);
    if (s.pid != 0) ::close(exeFd);
    if (s.pid == 0) {
      const auto onto = [](int fd, int target) {
        if (fd >= 0 && fd != target) {
          ::dup2(fd, target);
          ::close(fd);
        }
      };
      ::close(0);
      if (streams.stdinPath != nullptr) onto(::open(streams.stdinPath, O_RDONLY), 0);
      onto(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      onto(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      if (enterApart(apart)) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(SIGXFSZ, &byDefault, nullptr);
        ::fexecve(exeFd, a.data(), e.data());
      }
      ::_exit(127);
    }
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (streams.stdinPath != nullptr) posix_spawn_file_actions_addopen(&fa, 0, streams.stdinPath, O_RDONLY, 0);
  else posix_spawn_file_actions_addclose(&fa, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(::posix_spawn(&s.pid, exe.c_str(), &fa, nullptr, a.data(), e.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
}

// The child's exit status; a test failure (and -1) when a signal ended it.
inline int waitExit(const Spawned& s) {
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal instead of exiting";
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shared objects ldd lists for `exe` (a test failure when ldd fails or
// lists no C library).
inline std::string linkedLibraries(const std::string& exe) {
  std::string out;
  FILE* p = ::popen(("ldd '" + exe + "' 2>&1").c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run ldd";
    return out;
  }
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << out;
  EXPECT_NE(out.find("libc.so"), std::string::npos) << out;
  return out;
}

}  // namespace ondrik::testkit
