// The commands that manage the tool's own session and diagnostics: login,
// logout, whoami and the support bundle.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "cmd/ondrik/commands/support.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/core/context.h"

namespace ondrik::commands {

// The clock that login's polling uses; tests inject a fake one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Waits for `d`; false when `ctx` was cancelled first.
  virtual bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const = 0;
};

std::shared_ptr<const Clock> RealClock();

std::unique_ptr<cli::Command> NewLoginCmdWithClock(std::shared_ptr<const Clock> clock);
std::unique_ptr<cli::Command> newLogoutCmd();
std::unique_ptr<cli::Command> newWhoamiCmd();

}  // namespace ondrik::commands
