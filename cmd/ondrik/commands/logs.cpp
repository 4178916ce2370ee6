#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewLogsCmd() { return newFamilyGroup("logs", "Query logs"); }

}  // namespace ondrik::commands
