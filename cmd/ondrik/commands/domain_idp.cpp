#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewDomainIDPCmd() { return newFamilyGroup("domain-idp", "Manage Domain IdP bindings"); }

}  // namespace ondrik::commands
