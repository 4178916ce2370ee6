#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewPolicyCmd() { return newFamilyGroup("policy", "Manage connectivity Policies"); }

}  // namespace ondrik::commands
