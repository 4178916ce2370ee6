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
// these defaults: KORVANE_URL pointing at the running fake control plane
// (when one runs) with KORVANE_TOKEN kTestToken, HOME and XDG_CONFIG_HOME in
// an empty temporary directory (so no real configuration is read), NO_PROXY
// for loopback, and PATH from the process. An entry set to kUnset removes
// the variable.
RunResult runCli(std::vector<std::string> args, std::map<std::string, std::string> env = {});

struct RunOptions {
  std::map<std::string, std::string> env{};  // as runCli's `env`
  // The run's standard input; unset: the process's own.
  std::optional<std::string> stdinText{};
  // Called on the root command the process would run, just before it runs:
  // puts a fault into the tree (a throwing run, a shorter request limit).
  // A collaborator the program lets tests swap goes through seams.h instead.
  std::function<void(cli::Command& root)> adjustRoot{};
  // Takes standard output in place of RunResult::out (a long output counted
  // rather than kept).
  std::ostream* stdoutTo = nullptr;
};

// runCli with the options above.
RunResult runCliWith(std::vector<std::string> args, RunOptions opts);

// Fails the current test for each of `texts` (secret material, say) that
// the run wrote to its standard output or error; `context` names the case.
void expectNotWritten(const RunResult& res, const std::vector<std::string>& texts, const std::string& context);

// Runs `args` against a fake control plane with nothing scripted and
// expects the run to stop before any request: the exit status, the whole
// standard error and nothing on standard output.
void expectRefusedLocally(const std::vector<std::string>& args, int status, const std::string& err);

}  // namespace ondrik::testkit
