/*
 * Builds a family's group command, which takes no positional arguments itself and starts without
 * any verbs attached.
 */
#include "cmd/ondrik/commands/families.h"

namespace ondrik::commands {

std::unique_ptr<cli::Command> newFamilyGroup(std::string use, std::string shortHelp, std::string longHelp) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp), std::move(longHelp));
  cmd->args = cli::noArgs();
  return cmd;
}

}  // namespace ondrik::commands
