// The collaborators a test may swap, one scope object each: the swap holds
// until the scope ends, then the program's own comes back. A run builds its
// tree from these, so no test edits the command tree to swap one.
#pragma once

#include <memory>
#include <utility>

#include "cmd/ondrik/commands/session.h"
#include "cmd/ondrik/commands/signing.h"
#include "cmd/ondrik/commands/ssh.h"
#include "cmd/ondrik/commands/support.h"
#include "cmd/ondrik/commands/tcp_forward.h"
#include "tests/testkit/process_env.h"

namespace ondrik::testkit {

// Sets `seam` to a value for the life of the scope.
template <class T>
class WithSeam {
 public:
  WithSeam(commands::Seam<T>& seam, T value) : seam_(seam), old_(seam.exchange(std::move(value))) {}
  ~WithSeam() { seam_.exchange(std::move(old_)); }
  WithSeam(const WithSeam&) = delete;
  WithSeam& operator=(const WithSeam&) = delete;

 private:
  commands::Seam<T>& seam_;
  T old_;
};

// login built on `clock`.
struct WithLoginClock : WithSeam<std::shared_ptr<const commands::Clock>> {
  explicit WithLoginClock(std::shared_ptr<const commands::Clock> clock)
      : WithSeam(commands::loginClockSeam(), std::move(clock)) {}
};

// support built with `opts`.
struct WithSupportOptions : WithSeam<commands::SupportBuildOpts> {
  explicit WithSupportOptions(commands::SupportBuildOpts opts)
      : WithSeam(commands::supportOptsSeam(), std::move(opts)) {}
};

// The runners of the scopes below, which runCli stores in the commands'
// registries under the commands of the tree it runs (storeScopedRunners).
struct ScopedRunners {
  commands::sshExecFunc ssh;
  commands::tcpForwardRunFunc tcpForward;
};
ScopedRunners& scopedRunners();

// Replaces, in the registries, the runner of every command of `root` that
// stored one with the scope's runner, where a scope set one.
void storeScopedRunners(cli::Command& root);

// A value of the kit's own for the life of the scope.
template <class T>
class WithValue {
 public:
  WithValue(T& slot, T value) : slot_(slot), old_(std::exchange(slot, std::move(value))) {}
  ~WithValue() { slot_ = std::move(old_); }
  WithValue(const WithValue&) = delete;
  WithValue& operator=(const WithValue&) = delete;

 private:
  T& slot_;
  T old_;
};

// Every ssh command a run of the scope builds runs the client through `runner`.
struct WithSshRunner : WithValue<commands::sshExecFunc> {
  explicit WithSshRunner(commands::sshExecFunc runner) : WithValue(scopedRunners().ssh, std::move(runner)) {}
};

// Every tcp-forward command a run of the scope builds hands its session to `runner`.
struct WithTcpForwardRunner : WithValue<commands::tcpForwardRunFunc> {
  explicit WithTcpForwardRunner(commands::tcpForwardRunFunc runner)
      : WithValue(scopedRunners().tcpForward, std::move(runner)) {}
};

// The signing commands dial through `dial`.
class WithSignerDial {
 public:
  explicit WithSignerDial(commands::SignerDialFunc dial) : old_(std::exchange(commands::signerDialFunc(), std::move(dial))) {}
  ~WithSignerDial() { commands::signerDialFunc() = std::move(old_); }
  WithSignerDial(const WithSignerDial&) = delete;
  WithSignerDial& operator=(const WithSignerDial&) = delete;

 private:
  commands::SignerDialFunc old_;
};

}  // namespace ondrik::testkit
