#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewIntegrityCmd() { return newFamilyGroup("integrity", "Inspect integrity violations"); }

}  // namespace ondrik::commands
