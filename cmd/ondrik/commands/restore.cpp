#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewRestoreCmd() { return newFamilyGroup("restore", "Read the restore plan"); }

}  // namespace ondrik::commands
