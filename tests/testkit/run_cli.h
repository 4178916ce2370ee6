// Runs one ondrik command line in-process, the way the process entry does,
// and captures what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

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

}  // namespace ondrik::testkit
