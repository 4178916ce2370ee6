/*
 * Runs one command line in-process through runMain and gives tests checks on what it wrote. The
 * convenience overloads all end in runCliWith(args, opts), which lays out the environment, takes
 * or builds the command tree, puts the scoped runners into it and only then runs it. Those runners
 * live in one process-wide object that the scopes of seams.h fill, so a scope must be open when
 * the run starts.
 */
#include "tests/testkit/run_cli.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "cmd/ondrik/app.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/env_map.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/process_env.h"
#include "tests/testkit/seams.h"
#include "tests/testkit/stdin_text.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {

ScopedRunners& scopedRunners() {
  static ScopedRunners runners;
  return runners;
}

// The registries are keyed by a command's address, so this works only on a finished tree and has
// to come before the run. The lookup guard lets the walk visit the whole tree without giving a
// runner to commands that never had one.
void storeScopedRunners(cli::Command& root) {
  const ScopedRunners& scoped = scopedRunners();
  if (scoped.ssh && commands::sshRunnerRegistry().lookup(&root))
    commands::sshRunnerRegistry().store(&root, scoped.ssh);
  if (scoped.tcpForward && commands::tcpForwardRunnerRegistry().lookup(&root))
    commands::tcpForwardRunnerRegistry().store(&root, scoped.tcpForward);
  for (const auto& child : root.children()) storeScopedRunners(*child);
}

RunResult runCli(const FakeControlPlane& api, std::vector<std::string> args, std::map<std::string, std::string> env) {
  return runCliWith(std::move(args), RunOptions{.api = &api, .env = std::move(env)});
}

RunResult runCli(std::vector<std::string> args, std::map<std::string, std::string> env) {
  return runCliWith(std::move(args), RunOptions{.env = std::move(env)});
}

RunResult runCliWith(const FakeControlPlane& api, std::vector<std::string> args, RunOptions opts) {
  opts.api = &api;
  return runCliWith(std::move(args), std::move(opts));
}

RunResult runCliWith(std::vector<std::string> args, RunOptions opts) {
  // Must outlive runMain, since HOME and XDG_CONFIG_HOME point into it.
  TempDir home("ondrik-home");
  std::map<std::string, std::string> vars;
  vars["HOME"] = home.path();
  vars["XDG_CONFIG_HOME"] = home.path() + "/.config";
  vars["NO_PROXY"] = "127.0.0.1,localhost";
  vars["no_proxy"] = "127.0.0.1,localhost";
  if (const char* path = std::getenv("PATH")) vars["PATH"] = path;
  if (opts.api != nullptr) {
    vars["KORVANE_URL"] = opts.api->url();
    vars["KORVANE_TOKEN"] = kTestToken;
  }
  // Applied last so the test's entries win over the defaults. For example, KORVANE_TOKEN set to
  // kUnset leaves KORVANE_URL in place but no token; kUnset for a name without a default changes
  // nothing.
  for (auto& [k, v] : opts.env) {
    if (v == kUnset) vars.erase(k);
    else vars[k] = v;
  }

  std::ostringstream out;
  std::ostringstream err;
  StdinText text(opts.stdinText.value_or(""));
  // The choice goes by whether stdinText is set, not by its content: an empty string still selects
  // the text stream, not std::cin.
  std::istream& in = opts.stdinText ? text.stream() : std::cin;
  RunResult res;
  // Owns the tree when the test handed none; otherwise null, and the test's own tree is run.
  std::unique_ptr<cli::Command> built = opts.root != nullptr ? nullptr : newRootCmdFor(args);
  cli::Command& root = opts.root != nullptr ? *opts.root : *built;
  storeScopedRunners(root);
  // With stdoutTo set, nothing reaches `out`, so RunResult::out stays empty.
  res.status = runMain(root, args, mapEnv(std::move(vars)), in, opts.stdoutTo ? *opts.stdoutTo : out, err);
  res.out = out.str();
  res.err = err.str();
  return res;
}

void expectNotWritten(const RunResult& res, const std::vector<std::string>& texts, const std::string& context) {
  // Each text must be non-empty: find("") returns 0 on any string, which would count as written.
  for (const std::string& t : texts) {
    EXPECT_EQ(res.out.find(t), std::string::npos) << context << ": standard output carries " << t;
    EXPECT_EQ(res.err.find(t), std::string::npos) << context << ": standard error carries " << t;
  }
}

void expectRefusedLocally(const std::vector<std::string>& args, int status, const std::string& err) {
  std::string line;
  for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
  SCOPED_TRACE(line);
  FakeControlPlane api;
  auto res = runCli(api, args);
  EXPECT_EQ(res.status, status);
  EXPECT_EQ(res.err, err);
  EXPECT_EQ(res.out, "");
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace ondrik::testkit
