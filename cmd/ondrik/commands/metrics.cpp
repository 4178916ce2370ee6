#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> NewMetricsCmd() { return newFamilyGroup("metrics", "Query metrics and capacity"); }

}  // namespace ondrik::commands
