// Child processes on their own: the search-path lookup, the start, the
// streams, the end (exit, signal, a cancelled run).
#include "internal/platform/proc/proc.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using testkit::TempDir;

// A shell script `name` in `dir` with `body` after its #! line.
std::string script(const TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0755) {
  return dir.write(name, "#!/bin/sh\n" + body, mode);
}

proc::Program shell(const std::string& body) {
  proc::Program p;
  p.path = "/bin/sh";
  p.argv = {"sh", "-c", body};
  p.env = {"PATH=/usr/bin:/bin"};
  return p;
}

TEST(LookPath, FindsTheFirstExecutableFileOnAbsoluteEntriesOnly) {
  TempDir a, b, cwd;
  script(a, "tool", "");
  script(b, "tool", "");
  script(a, "plain", "", 0644);
  script(b, "plain", "");
  std::filesystem::create_directory(a.file("dir"));
  script(b, "dir", "");
  script(cwd, "local", "");
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // The working directory, spelled relatively.
  const std::string up = "../" + std::filesystem::path(cwd.path()).filename().string();
  struct Case {
    const char* name;
    std::string file;
    std::string searchPath;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"first entry wins", "tool", a.path() + ":" + b.path(), a.file("tool")},
      {"not executable: skipped", "plain", a.path() + ":" + b.path(), b.file("plain")},
      {"a directory: skipped", "dir", a.path() + ":" + b.path(), b.file("dir")},
      {"empty entries skipped", "tool", "::" + b.path() + ":", b.file("tool")},
      {"empty entry is not the working directory", "local", ":", std::nullopt},
      {"empty search path", "local", "", std::nullopt},
      {"relative entries skipped", "local", ".:" + up + ":bin", std::nullopt},
      {"not found", "missing", a.path() + ":" + b.path(), std::nullopt},
      {"empty name", "", a.path(), std::nullopt},
      {"a path is taken as it is", a.file("tool"), "", a.file("tool")},
      {"a relative path too", "./local", b.path(), "./local"},
      {"a path that cannot run", a.file("plain"), b.path(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proc::lookPath(c.file, c.searchPath), c.want);
  }
  std::filesystem::current_path(saved);
}

TEST(Run, TheEndOfTheChild) {
  TempDir dir;
  dir.write("garbage", "not a program\n", 0755);
  struct Case {
    const char* name;
    proc::Program program;
    std::string err;  // empty: success
  };
  proc::Program cannotStart;
  cannotStart.path = dir.file("garbage");
  cannotStart.argv = {"garbage"};
  proc::Program missing;
  missing.path = dir.file("nothing");
  missing.argv = {"nothing"};
  const Case cases[] = {
      {"exit 0", shell("exit 0"), ""},
      {"exit 3", shell("exit 3"), "exit status 3"},
      {"exit 255", shell("exit 255"), "exit status 255"},
      {"killed", shell("kill -KILL $$"), "signal: killed"},
      {"terminated", shell("kill -TERM $$"), "signal: terminated"},
      {"interrupted", shell("kill -INT $$"), "signal: interrupt"},
      {"not a program", cannotStart, "fork/exec " + dir.file("garbage") + ": exec format error"},
      {"no such file", missing, "fork/exec " + dir.file("nothing") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = proc::run(c.program, Context::background());
    if (c.err.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().text();
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.err);
  }
}

TEST(Run, ArgumentsAndEnvironmentExactlyAsGiven) {
  TempDir dir;
  auto p = shell("printf '[%s]' \"$@\"; printf '<%s>' \"$ONE\" \"$HOME\"; cat /proc/$$/environ; exit 0");
  p.argv.insert(p.argv.end(), {"name", "a b", "$HOME", "; rm -rf /", ""});
  p.env = {"ONE=1", "TWO=two words"};
  std::ostringstream out;
  p.out = &out;
  auto r = proc::run(p, Context::background());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out.str(), std::string("[a b][$HOME][; rm -rf /][]<1><>") + "ONE=1" + '\0' + "TWO=two words" + '\0');
}

TEST(Run, StreamsThroughPipesAndFiles) {
  // More than a pipe holds on both outputs at once: neither may stall the
  // other, and each arrives whole and in order.
  const std::string big(300000, 'x');
  std::istringstream in("line one\n" + big + "\n");
  std::ostringstream out, err;
  auto p = shell("read first; read rest; printf '%s\\n' \"$first\"; i=0; while [ $i -lt 3 ]; do "
                 "printf '%s' \"$rest\"; printf '%s' \"$rest\" >&2; i=$((i+1)); done");
  p.in = &in;
  p.out = &out;
  p.err = &err;
  auto r = proc::run(p, Context::background());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out.str(), "line one\n" + big + big + big);
  EXPECT_EQ(err.str(), big + big + big);
}

TEST(Run, NoStreamIsTheNullDevice) {
  std::ostringstream err;
  auto p = shell("if read x; then echo read >&2; else echo eof >&2; fi; echo gone; "
                 "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); echo \"$in $out\" >&2");
  p.err = &err;
  auto r = proc::run(p, Context::background());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(err.str(), "eof\n/dev/null /dev/null\n");
}

TEST(Run, TheChildGetsNoDescriptorAndNoSignalSettingOfOurs) {
  // An inheritable descriptor, the interrupt and the file-size signal
  // ignored (as main ignores SIGXFSZ), termination blocked: the child sees
  // none of it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  struct sigaction ignore {}, previous {}, previousXfsz {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &previous);
  ::sigaction(SIGXFSZ, &ignore, &previousXfsz);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &oldMask);

  std::ostringstream out;
  // The masks are read by the process itself after the shell's exec: the
  // shell blocks every signal while it waits for a child of its own, which
  // a grep reading the shell's status from outside may catch.
  auto p = shell("ls /proc/$$/fd; exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
  p.out = &out;
  auto r = proc::run(p, Context::background());

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGINT, &previous, nullptr);
  ::sigaction(SIGXFSZ, &previousXfsz, nullptr);
  ::close(leaked);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  const std::string text = out.str();
  EXPECT_EQ(text.find('\n' + std::to_string(leaked) + '\n'), std::string::npos) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
  // Signal n is bit n-1 of the mask.
  const auto ign = text.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << text;
  const unsigned long mask = std::stoul(text.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & (1UL << (SIGINT - 1)), 0UL) << text;
  EXPECT_EQ(mask & (1UL << (SIGXFSZ - 1)), 0UL) << text;
}

TEST(Run, AnInterruptAloneDoesNotEndTheWait) {
  // A signal that lands on the waiting thread is not a cancellation.
  struct sigaction quiet {}, previous {};
  quiet.sa_handler = [](int) {};
  ::sigaction(SIGUSR1, &quiet, &previous);
  std::ostringstream out;
  auto p = shell("sleep 0.3; echo late");
  p.out = &out;
  const pthread_t waiter = ::pthread_self();
  std::thread poke([waiter] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      ::pthread_kill(waiter, SIGUSR1);
    }
  });
  auto r = proc::run(p, Context::background().withCancel());
  poke.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(out.str(), "late\n");
}

TEST(Run, TheRunsCancellationCutsTheWaitAndEndsTheChild) {
  // Waiting on the output pipe, and on the child after it closed its
  // outputs; cancelled before the start or while the child runs.
  struct Case {
    const char* name;
    const char* body;
    bool before;
  };
  const Case cases[] = {
      {"output open", "echo $$ > \"$PIDFILE\"; sleep 30", false},
      {"outputs closed", "echo $$ > \"$PIDFILE\"; exec >/dev/null 2>&1; sleep 30", false},
      {"cancelled already", "echo $$ > \"$PIDFILE\"; sleep 30", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string pidFile = dir.file("pid");
    std::ostringstream out;
    auto p = shell(c.body);
    p.env.push_back("PIDFILE=" + pidFile);
    p.out = &out;
    p.err = &out;
    Context ctx = Context::background().withCancel();
    if (c.before) ctx.cancel();
    std::thread canceller([ctx, pidFile, before = c.before] {
      if (before) return;
      for (int i = 0; i < 500 && testkit::readFile(pidFile).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ctx.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = proc::run(p, ctx);
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "wait: context canceled");
    EXPECT_TRUE(is(r.error(), ErrCanceled));
    // Killed and reaped: no process of that id is left.
    const std::string pid = testkit::readFile(pidFile);
    if (!pid.empty()) {
      EXPECT_EQ(::kill(std::stoi(pid), 0), -1);
      EXPECT_EQ(errno, ESRCH);
    }
  }
}

}  // namespace
}  // namespace ondrik
