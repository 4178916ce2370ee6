#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewBlueprintCmd() { return newFamilyGroup("blueprint", "Manage the Blueprint Catalog"); }

}  // namespace ondrik::commands
