#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewTCPForwardCmd() { return newFamilyGroup("tcp-forward", "Open a TCP access session"); }

}  // namespace ondrik::commands
