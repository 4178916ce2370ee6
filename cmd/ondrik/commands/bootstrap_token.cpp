#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewBootstrapTokenCmd() { return newFamilyGroup("bootstrap-token", "Manage Project bootstrap tokens"); }

}  // namespace ondrik::commands
