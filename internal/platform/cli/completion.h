// Shell-completion scripts generated from a command tree, and the answers
// of the hidden request commands (`__complete`, `__completeNoDesc`) that the
// scripts call back at completion time.
#pragma once

#include <string>

#include "internal/platform/cli/command.h"

namespace ondrik::cli {

// Bits of the directive line (":N") that ends a completion answer.
enum CompletionDirective : int {
  kCompDefault = 0,       // let the shell complete file names as well
  kCompError = 1,         // something went wrong; ignore the candidates
  kCompNoSpace = 2,       // no blank after the completed word
  kCompNoFileComp = 4,    // no file-name completion
  kCompFilterFileExt = 8,
  kCompFilterDirs = 16,
  kCompKeepOrder = 32,
};

// The classic bash script: the whole tree (commands, flags, valid arguments)
// is written into the script; the program is called back only for the
// positional arguments that the tree does not describe.
std::string bashCompletion(Command& root);
// Whether a script's candidates carry their descriptions.
enum class Descriptions { Shown, Omitted };
// Scripts that ask the program (through `__complete` with descriptions, or
// `__completeNoDesc` without) for every completion.
std::string zshCompletion(Command& root, Descriptions descriptions);
std::string fishCompletion(Command& root, Descriptions descriptions);
std::string powershellCompletion(Command& root, Descriptions descriptions);

// Adds the hidden `__complete` and `__completeNoDesc` commands to the root
// (Command::ensureDefaultCommands calls it).
void addCompletionRequestCommands(Command& root);

}  // namespace ondrik::cli
