#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewSecretCmd() { return newFamilyGroup("secret", "Inspect the metadata-only Secret Store inventory"); }

}  // namespace ondrik::commands
