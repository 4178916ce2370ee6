#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewCredentialCmd() { return newFamilyGroup("credential", "Manage OpenBao-brokered credentials and their assignments"); }

}  // namespace ondrik::commands
