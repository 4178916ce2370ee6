#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewActionCmd() { return newFamilyGroup("action", "Dispatch actions and read their executions"); }

}  // namespace ondrik::commands
