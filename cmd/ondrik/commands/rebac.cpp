#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewRebacCmd() { return newFamilyGroup("rebac", "Inspect and manage ReBAC relations and authorization checks"); }

}  // namespace ondrik::commands
