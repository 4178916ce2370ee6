#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewCapabilityCmd() { return newFamilyGroup("capability", "Inspect capabilities"); }

}  // namespace ondrik::commands
