#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewDomainCmd() { return newFamilyGroup("domain", "Manage Domains"); }

}  // namespace ondrik::commands
