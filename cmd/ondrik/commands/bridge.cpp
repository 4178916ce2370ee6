#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewBridgeCmd() { return newFamilyGroup("bridge", "Manage bridge networking on a Resource"); }

}  // namespace ondrik::commands
