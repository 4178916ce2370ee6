#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewCloudCmd() { return newFamilyGroup("cloud", "Manage Cloud Inventory entries and their Cloud Credentials"); }

}  // namespace ondrik::commands
