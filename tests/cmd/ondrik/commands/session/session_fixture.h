// Shared pieces of the login, logout and whoami tests: a configuration
// directory of the test's own, file helpers, a fake clock and a runner that
// puts that clock into login.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmd/ondrik/commands/session.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::sessiontest {

// An empty directory used as HOME and XDG_CONFIG_HOME; removed at scope end.
class ConfigHome {
 public:
  // <dir>/ondrik/config.json
  std::string configPath() const { return dir_.file("ondrik/config.json"); }
  std::string configDir() const { return dir_.file("ondrik"); }
  // The variables that point the run at this directory.
  std::map<std::string, std::string> env() const {
    return {{"HOME", dir_.path()}, {"XDG_CONFIG_HOME", dir_.path()}};
  }

  // Writes config.json with the given text and mode (directory 0700).
  void writeConfig(const std::string& text, mode_t mode = 0600) const;
  bool configExists() const;
  std::string readConfig() const;

 private:
  testkit::TempDir dir_{"ondrik-session"};
};

// Permission bits of a path (0777 mask).
mode_t modeOf(const std::string& path);

// Jumps forward by every pause and remembers them; the pauses return at once.
class FakeClock final : public commands::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const override;

  mutable std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  mutable std::vector<std::chrono::nanoseconds> sleeps;
};

// Runs a command line as the process entry does, with login built on
// `clock`. The environment is `env` plus NO_PROXY for loopback (and a
// scratch HOME when `env` names none).
testkit::RunResult runWithClock(std::vector<std::string> args, std::map<std::string, std::string> env,
                                std::shared_ptr<const commands::Clock> clock);

// A session token of the control plane carrying `uuid` (canonical form).
std::string sessionToken(const std::string& uuid);

}  // namespace ondrik::sessiontest
