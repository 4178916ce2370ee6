#include "cmd/ondrik/commands/session.h"

#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

namespace {
class realClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const override { return ctx.sleepFor(d); }
};
}  // namespace

std::shared_ptr<const Clock> RealClock() { return std::make_shared<realClock>(); }

std::unique_ptr<cli::Command> NewLoginCmdWithClock(std::shared_ptr<const Clock>) {
  return newFamilyGroup("login", "Sign in to a korvane control plane");
}
std::unique_ptr<cli::Command> newLogoutCmd() { return newFamilyGroup("logout", "Revoke the stored session"); }
std::unique_ptr<cli::Command> newWhoamiCmd() { return newFamilyGroup("whoami", "Show the principal behind the token"); }

}  // namespace ondrik::commands
