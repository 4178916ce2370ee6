#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewLabelCmd() { return newFamilyGroup("label", "Manage Label Definitions, selectors, and Assignments"); }

}  // namespace ondrik::commands
