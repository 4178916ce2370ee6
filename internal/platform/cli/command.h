// The command tree: nested commands with local and persistent flags,
// positional-argument rules, flag groups, generated help, and one execution
// that returns its error instead of printing it.
//
// Order of one execution (it decides which error a user sees first):
//   1. find the command from the leading command words;
//   2. parse the flags (local, then inherited persistent ones);
//   3. -h/--help: print the help, nothing else runs;
//   4. a command without a run function prints its help;
//   5. the positional-argument rule;
//   6. the nearest persistent pre-run up the tree;
//   7. required flags, then the flag groups (at least one of, mutually
//      exclusive);
//   8. the run function.
#pragma once

#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/cli/flags.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::cli {

class Command;

using Args = std::vector<std::string>;
using RunFn = std::function<Result<void>(Command&, const Args&)>;
// A positional-argument rule. An empty rule means: arbitrary arguments,
// except that on the root of a tree with subcommands any word is an
// unknown command.
using ArgsFn = std::function<Result<void>(const Command&, const Args&)>;

// A fault in the command line itself, found by the parser (an unknown
// command or flag, a flag without its value) or by the program reading its
// root flags: the exit-status policy prints it bare, with status 2. Its text
// is the fault's own, which stays in the chain below it.
class UsageError final : public ErrorNode {
 public:
  explicit UsageError(Error fault) : fault_(std::move(fault)) {}
  std::string text() const override { return fault_.text(); }
  std::shared_ptr<const ErrorNode> cause() const override { return fault_.ptr(); }

 private:
  Error fault_;
};
Error usageError(std::string text);
// `fault` as a usage error, its text unchanged.
Error usageError(Error fault);

// Positional-argument rules and their errors:
ArgsFn noArgs();                             // unknown command "x" for "ondrik whoami"
ArgsFn exactArgs(int n);                     // accepts 1 arg(s), received 2

class Command {
 public:
  explicit Command(std::string use, std::string shortHelp = {}, std::string longHelp = {});
  virtual ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // --- declaration -------------------------------------------------------
  std::string use;        // "delete <id>": the first word is the command's name
  std::string shortHelp;  // one line in the parent's command list
  std::string longHelp;   // shown at the top of the command's own help
  bool hidden = false;               // left out of help listings and completion
  bool disableFlagsInUseLine = false;  // no " [flags]" after the use line
  std::vector<std::string> validArgs;  // offered by shell completion only
  ArgsFn args;                       // positional-argument rule (see ArgsFn)
  RunFn run;                         // without one, the command prints its help
  // Runs before the run function of this command or any command below it
  // that has no persistent pre-run of its own (the nearest one wins). It is
  // handed the executed command and may replace that command's context.
  RunFn persistentPreRun;

  // Adds a subcommand and returns it.
  Command& addCommand(std::unique_ptr<Command> child);
  // Runs `fn` when the command is destroyed, last registered first; whatever
  // keeps an entry keyed by the command drops it there.
  void onDestroy(std::function<void()> fn) { onDestroy_.push_back(std::move(fn)); }

  // Flags of this command only, and flags inherited by every command below.
  FlagSet& flags() { return local_; }
  FlagSet& persistentFlags() { return persistent_; }
  const FlagSet& flags() const { return local_; }
  const FlagSet& persistentFlags() const { return persistent_; }

  // The flag this command sees under `name`: its own local or persistent
  // flag first (shadowing), then the persistent flags up the tree; or null.
  Flag* flag(std::string_view name) const;
  // The flag this command sees under the one-letter form `c` (its own -h),
  // or null.
  Flag* flagByShorthand(char c) const;
  // Whether the flag was given on the command line (false when unknown).
  bool changed(std::string_view name) const;

  // Values as this command sees them, for code that holds no handle of the
  // flag. Errors: "flag accessed but not defined: %s", "trying to get %s
  // value of flag of type %s".
  Result<std::string> getString(std::string_view name) const;
  Result<bool> getBool(std::string_view name) const;

  // Checked after the pre-run; unknown names are a programming error and
  // are reported when the check runs.
  void markRequired(FlagName name);
  const std::vector<std::string>& requiredNames() const { return required_; }
  void markMutuallyExclusive(std::initializer_list<FlagName> names);
  void markOneRequired(std::initializer_list<FlagName> names);

  // Flags of which a run takes one (a sparse update's fields, one of two
  // targets, a secret given one way or the other), each with the value of
  // another flag it goes with, if any. The run or a group above checks the
  // choice; this only declares it, for whoever reads the tree (the test kit
  // runs a line for each).
  struct Alternative {
    std::string flag;
    std::string with = {};       // "grant-type"
    std::string withValue = {};  // "client_credentials"
  };
  void declareAlternatives(std::vector<Alternative> set) { alternatives_.push_back(std::move(set)); }
  void declareAlternatives(std::initializer_list<FlagName> names);
  const std::vector<std::vector<Alternative>>& alternatives() const { return alternatives_; }

  // --- the tree ----------------------------------------------------------
  std::string_view name() const;  // first word of `use`
  // "ondrik domain create"; commandPathBelowRoot() gives "domain create"
  // (the root itself gives "").
  std::string commandPath() const;
  std::string commandPathBelowRoot() const;
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  // The child named `word`, or null.
  Command* findChild(std::string_view word) const;
  bool hasSubCommands() const { return !children_.empty(); }
  // Not hidden, and runnable or with a visible subcommand.
  bool isAvailable() const;
  bool runnable() const { return static_cast<bool>(run); }
  // The root's generated `help [command]` command.
  bool isHelpCommand() const { return isHelpCommand_; }
  // One of the root's hidden completion-request commands (completion.h),
  // whose words, flags included, go to its run unparsed.
  bool isCompletionRequest() const { return isCompletionRequest_; }

  // --- run state ---------------------------------------------------------
  // The run's context: set on the root, handed down to the executed command,
  // replaceable by the pre-run. A command without one asks its parent.
  Context context() const;
  void setContext(Context ctx);

  // Output and error streams (help, usage, completion scripts); a command
  // without its own uses its parent's, the root std::cout / std::cerr.
  std::ostream& out() const;
  std::ostream& err() const;
  void setOut(std::ostream& os) { out_ = &os; }
  void setErr(std::ostream& os) { err_ = &os; }

  // Parses `argv` (without the program name) against this tree and runs the
  // command found, in the order given at the top of this file. Call on the
  // root. Errors are returned, never printed.
  Result<void> execute(const Args& argv);

  // Writes the generated help (long or short help, then the usage) to out().
  void printHelp();
  // The usage block alone (Usage:, Available Commands:, Flags:, ...).
  std::string usageString();
  std::string helpString();
  // "ondrik domain delete <id> [flags]"
  std::string useLine() const;

  // Adds the -h/--help flag to this command if it has none (done for every
  // command before it is parsed, helped or completed).
  void ensureHelpFlag();
  // Adds the root-only `help [command]` command and the hidden completion
  // request commands when they are missing (execute() does it).
  void ensureDefaultCommands();

  // Flags this command inherits (persistent flags up the tree that it does
  // not shadow), nearest first, and all its own flags (local and persistent).
  std::vector<Flag*> inheritedFlags() const;
  std::vector<Flag*> ownFlags() const;

 private:
  struct Group {
    enum Kind { MutuallyExclusive, OneRequired } kind;
    std::vector<std::string> names;
  };
  friend class Executor;
  friend void addCompletionRequestCommands(Command& root);
  Result<void> validateRequiredFlags() const;
  Result<void> validateFlagGroups() const;

  bool isHelpCommand_ = false;
  bool isCompletionRequest_ = false;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<std::function<void()>> onDestroy_;
  FlagSet local_;
  FlagSet persistent_;
  std::vector<std::string> required_;
  std::vector<Group> groups_;
  std::vector<std::vector<Alternative>> alternatives_;
  std::optional<Context> ctx_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
};

}  // namespace ondrik::cli
