// tcp-forward: issues a one-time mediated generic-TCP session and hands the
// local bind address, the session's listener endpoint and its token to the
// command's runner.
//
// The runner is replaceable: NewTCPForwardCmd stores tcpForwardDefaultRun in
// tcpForwardRunnerRegistry() under the command it builds; a caller holding
// that command may store another runner before the command runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "cmd/ondrik/commands/access_session.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// What a runner receives.
struct tcpForwardRunInput {
  std::string LocalAddr;         // the local bind address, as given (127.0.0.1:0 by default)
  std::string ListenerEndpoint;  // the session's on-Node listener endpoint
  std::string Token;             // the one-time session token
  bool Reveal = false;           // whether the token may be shown
  std::ostream* Stdout = nullptr;
  std::ostream* Stderr = nullptr;
};

using tcpForwardRunFunc = std::function<Result<void>(const tcpForwardRunInput&)>;

RunnerRegistry<tcpForwardRunFunc>& tcpForwardRunnerRegistry();
// The runner stored for `cmd`, or an empty function.
tcpForwardRunFunc tcpForwardRunFor(const cli::Command* cmd);

// Reports the two addresses on Stdout ("local address: ...", "listener
// endpoint: ..."); opens no listener, forwards nothing, never fails.
[[nodiscard]] Result<void> tcpForwardDefaultRun(const tcpForwardRunInput& in);

}  // namespace ondrik::commands
