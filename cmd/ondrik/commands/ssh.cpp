#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewSSHCmd() { return newFamilyGroup("ssh", "Open an SSH access session"); }

}  // namespace ondrik::commands
