#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewIdentityTokensCmd() { return newFamilyGroup("identity-tokens", "Manage identity-bound API tokens and service access tokens"); }

}  // namespace ondrik::commands
