// A built executable run as a child process: standard input empty (or as
// asked), exactly
// the given environment (HOME a fresh directory), both output streams kept
// in files. Header-only, like temp_dir.h.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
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

// Starts `exe` with `args` and exactly `env`, plus HOME=<s.dir>. Standard
// input reads `streams.stdinPath`, or is closed when it is null; standard
// output goes to `streams.stdoutPath` when one is given (/dev/full), else to
// s.out().
struct SpawnStreams {
  const char* stdinPath = "/dev/null";
  std::string stdoutPath{};
};
inline void spawn(Spawned& s, const std::string& exe, const std::vector<std::string>& args,
                  std::vector<std::string> env, const SpawnStreams& streams = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (streams.stdinPath != nullptr) posix_spawn_file_actions_addopen(&fa, 0, streams.stdinPath, O_RDONLY, 0);
  else posix_spawn_file_actions_addclose(&fa, 0);
  const std::string out = streams.stdoutPath.empty() ? s.dir.file("stdout") : streams.stdoutPath;
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, s.dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("HOME=" + s.dir.path());
  std::vector<char*> a, e;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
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
