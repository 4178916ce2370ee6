#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewIdentityCmd() { return newFamilyGroup("identity", "Manage Domain identities and invitations"); }

}  // namespace ondrik::commands
