#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewProjectCmd() { return newFamilyGroup("project", "Manage Projects"); }

}  // namespace ondrik::commands
