#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewSigningCmd() { return newFamilyGroup("signing", "Open and close signing-key rotations"); }

}  // namespace ondrik::commands
