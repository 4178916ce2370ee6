#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewAuditCmd() { return newFamilyGroup("audit", "Browse and verify audit chains"); }

}  // namespace ondrik::commands
