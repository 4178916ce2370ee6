#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewResourceCmd() { return newFamilyGroup("resource", "Manage Tenancy Resources (adopted or broker-provisioned)"); }

}  // namespace ondrik::commands
