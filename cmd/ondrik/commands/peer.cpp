#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewPeerCmd() { return newFamilyGroup("peer", "Inspect mesh peers"); }

}  // namespace ondrik::commands
