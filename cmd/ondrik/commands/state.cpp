#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewStateCmd() { return newFamilyGroup("state", "Inspect Node state"); }

}  // namespace ondrik::commands
