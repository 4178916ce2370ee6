#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewBackupCmd() { return newFamilyGroup("backup", "Read the backup catalog"); }

}  // namespace ondrik::commands
