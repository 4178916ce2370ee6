#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewApprovalsCmd() { return newFamilyGroup("approval", "Inspect and decide Approval proposals"); }

}  // namespace ondrik::commands
