#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewHookCmd() { return newFamilyGroup("hook", "Inspect discovered hooks"); }

}  // namespace ondrik::commands
