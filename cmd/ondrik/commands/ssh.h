// ssh: issues a one-time mediated SSH session and runs the local ssh client
// against the session's listener endpoint. The token reaches the client only
// through its environment (ONDRIK_SESSION_TOKEN), never its arguments.
//
// How the client is run is replaceable: NewSSHCmd stores sshDefaultExec in
// sshRunnerRegistry() under the command it builds; a caller holding that
// command may store another runner before the command runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/commands/access_session.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// What a runner receives.
struct sshExecInput {
  std::vector<std::string> Argv;  // the program name, then its arguments
  std::vector<std::string> Env;   // NAME=value entries: the child's complete environment
  std::istream* Stdin = nullptr;
  std::ostream* Stdout = nullptr;
  std::ostream* Stderr = nullptr;
  // The search path the program is looked up on: the run's PATH.
  std::string SearchPath;
};

// Runs the client to its end.
using sshExecFunc = std::function<Result<void>(const sshExecInput&)>;

// Returned by a runner that cannot find the client.
inline constexpr Sentinel errSSHBinaryMissing{[] { return newError("local ssh client not found on PATH"); }};

RunnerRegistry<sshExecFunc>& sshRunnerRegistry();
// The runner stored for `cmd`, or an empty function.
sshExecFunc sshExecFor(const cli::Command* cmd);

// Looks the first word of Argv up on SearchPath (errSSHBinaryMissing when it
// is not there) and runs it with the remaining words and exactly Env, no
// shell in between. Streams that are the process's own standard streams are
// handed to the child as they are (the terminal stays the client's); others
// are connected through pipes. Waits for the child, also across an
// interrupt: "exit status N" for a non-zero exit, "signal: <name>" for a
// child killed by a signal.
[[nodiscard]] Result<void> sshDefaultExec(const sshExecInput& in);

// The child's environment: `parentEnv` (a null-terminated list such as
// environ) without the tool's own bearer token (KORVANE_TOKEN) and without
// any inherited ONDRIK_SESSION_TOKEN, then "ONDRIK_SESSION_TOKEN=<token>" as
// the last entry.
std::vector<std::string> sshChildEnv(const std::vector<std::string>& parentEnv, std::string_view token);

}  // namespace ondrik::commands
