#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewExecLogCmd() { return newFamilyGroup("exec-log", "Read the execution log"); }

}  // namespace ondrik::commands
