// Internals of the parser shared by execution, help and completion: finding
// the command that the leading words name, and parsing flags into values.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "internal/platform/cli/command.h"

namespace ondrik::cli {

struct FindResult {
  Command* cmd = nullptr;
  Args rest;                    // the arguments without the command words
  std::optional<Error> unknown;  // a word that names no command of the root
};

// Descends from `root` along the first non-flag words that name
// subcommands. Flags that take a value skip the word after them; an unknown
// long flag is taken to have one.
FindResult findCommand(Command& root, const Args& argv);

// The non-flag words of `args` as `c` sees its flags, up to "--".
std::vector<std::string_view> stripFlags(const Args& args, Command& c);

// Parses flags in any position; the other words (and everything after "--")
// go to `positionals`.
Result<void> parseFlags(Command& c, const Args& args, Args& positionals);

}  // namespace ondrik::cli
