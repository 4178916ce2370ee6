#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewGroupCmd() { return newFamilyGroup("group", "Manage Groups (admin)"); }

}  // namespace ondrik::commands
