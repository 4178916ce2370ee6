// The `completion` command: writes a shell-completion script for the whole
// command tree to standard output.
#pragma once

#include <memory>
#include <ostream>
#include <string_view>

#include "internal/platform/cli/command.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// "completion <bash|zsh|fish|powershell>": exactly one argument; needs no
// server or token, though the root's pre-run reads the configuration first,
// as for every command.
std::unique_ptr<cli::Command> NewCompletionCmd();

// Writes the script for `shell` (bash, zsh, fish, powershell; matched
// exactly) in one piece; any other name is an input-validation error and
// nothing is written.
Result<void> generateCompletion(cli::Command& root, std::ostream& out, std::string_view shell);

}  // namespace ondrik::commands
