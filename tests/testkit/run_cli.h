// Runs one ondrik command line in-process, the way the process entry does,
// and captures what it wrote.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ondrik::cli {
class Command;
}

namespace ondrik::testkit {

class FakeControlPlane;

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status
};

// Value that removes a default variable from the run's environment.
inline const std::string kUnset = "\x01unset";

// The bearer token runCli hands to the run by default.
inline const std::string kTestToken = "test-token";

// Calls runMain with string streams. The environment is `env` on top of
// these defaults: KORVANE_URL pointing at `api` with KORVANE_TOKEN
// kTestToken (the overload without one: neither), HOME and XDG_CONFIG_HOME
// in an empty temporary directory (so no real configuration is read),
// NO_PROXY for loopback, and PATH from the process. An entry set to kUnset
// removes the variable.
RunResult runCli(const FakeControlPlane& api, std::vector<std::string> args,
                 std::map<std::string, std::string> env = {});
RunResult runCli(std::vector<std::string> args, std::map<std::string, std::string> env = {});

struct RunOptions {
  const FakeControlPlane* api = nullptr;     // as runCli's `api`; null: none
  std::map<std::string, std::string> env{};  // as runCli's `env`
  // The run's standard input; unset: the process's own.
  std::optional<std::string> stdinText{};
  // The tree the run executes, held by the test (a fault put into it: a
  // throwing run, a shorter request limit); null: the one the program
  // builds for the line. A collaborator the program lets tests swap goes
  // through seams.h instead.
  cli::Command* root = nullptr;
  // Takes standard output in place of RunResult::out (a long output counted
  // rather than kept).
  std::ostream* stdoutTo = nullptr;
};

// runCli with the options above; the first form sets `opts.api`.
RunResult runCliWith(const FakeControlPlane& api, std::vector<std::string> args, RunOptions opts);
RunResult runCliWith(std::vector<std::string> args, RunOptions opts);

// Fails the current test for each of `texts` (secret material, say) that
// the run wrote to its standard output or error; `context` names the case.
void expectNotWritten(const RunResult& res, const std::vector<std::string>& texts, const std::string& context);

// Runs `args` against a fake control plane with nothing scripted and
// expects the run to stop before any request: the exit status, the whole
// standard error and nothing on standard output.
void expectRefusedLocally(const std::vector<std::string>& args, int status, const std::string& err);

}  // namespace ondrik::testkit
