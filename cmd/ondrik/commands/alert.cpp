#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewAlertCmd() { return newFamilyGroup("alert", "Manage alert rules"); }

}  // namespace ondrik::commands
