// Shared pieces of the ssh tests: an issued-session answer, a fake `ssh`
// client on a search path of the test's own, and a runner that puts a
// substituted client runner into the command tree the process builds.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/commands/ssh.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::sshtest {

inline constexpr std::string_view kProjectId = testkit::kId;
inline constexpr std::string_view kResourceId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
inline constexpr std::string_view kEndpoint = "10.1.2.3:2222";
inline constexpr std::string_view kToken = "sess-0ne-t1me-T0KEN";
inline const std::string kSessionsPath = "/v1/projects/" + std::string(kProjectId) + "/sessions";

inline const std::string kWarningLine =
    "warning: --reveal-secrets in effect; the one-time session token will be printed verbatim (audit-logged)\n";
inline const std::string kRevealLines = kWarningLine + "session token: " + std::string(kToken) + "\n";

// A 201 answer of the control plane; `endpointKey` is the listener_endpoint
// member with its comma (empty: the key is left out).
std::string issuedJson(std::string_view endpointKey = R"("listener_endpoint":"10.1.2.3:2222",)");

// The ssh command line for the sample project and resource, then `extra`.
std::vector<std::string> sshArgs(std::vector<std::string> extra = {});

// What the fake client does after recording its arguments and environment.
struct FakeBehaviour {
  std::string stdoutText;  // written to its standard output
  std::string stderrText;  // written to its standard error
  int exitCode = 0;
  std::string extraShell;  // shell lines run before exiting
};

// A temporary directory holding an executable `ssh` shell script that
// records its arguments (after $0) and its initial environment, both
// NUL-separated, then behaves as told. Removed at scope end.
class FakeSsh {
 public:
  explicit FakeSsh(FakeBehaviour b = {});
  ~FakeSsh();
  FakeSsh(const FakeSsh&) = delete;
  FakeSsh& operator=(const FakeSsh&) = delete;

  const std::string& dir() const { return dir_.path(); }
  std::string script() const { return dir_.file("ssh"); }
  // The run's PATH: this directory first, then the process's own PATH.
  std::string searchPath() const;
  bool ran() const;
  std::vector<std::string> args() const;
  std::vector<std::string> env() const;
  std::string file(const std::string& name) const;

 private:
  testkit::TempDir dir_{"ondrik-fake-ssh"};
};

using testkit::TempDir;
using testkit::writeFile;

// Runs a command line against `api` as the process entry does (the
// environment as testkit::runCli builds it), with the ssh command running
// its client through `runner`.
testkit::RunResult runWithRunner(const testkit::FakeControlPlane& api, std::vector<std::string> args,
                                 std::map<std::string, std::string> env, commands::sshExecFunc runner);

}  // namespace ondrik::sshtest
