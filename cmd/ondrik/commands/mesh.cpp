#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewMeshCmd() { return newFamilyGroup("mesh", "Inspect the mesh topology"); }

}  // namespace ondrik::commands
