#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewKeyCmd() { return newFamilyGroup("key", "Rotate Node mesh keys"); }

}  // namespace ondrik::commands
