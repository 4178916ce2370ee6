#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewArtifactCmd() { return newFamilyGroup("artifact", "Inspect agent release artifacts"); }

}  // namespace ondrik::commands
