// The spine of one run: the root command, the registration of every command
// family, the run context and the pre-run that builds Deps. The run ends in
// the exit-status policy (exit_status.h), which prints the single error line.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/exit_status.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"

namespace ondrik {

// The build values printed by --version, set by the build.
commands::VersionInfo buildInfo();
// The source revision: the checkout's commit when the program was built, or
// the one the packager gave (defined by the source the build generates).
std::string_view buildCommit();

// Runs one command line (without the program name) over the three streams
// and returns the exit status. `env` may be empty: then no variable is found.
int runMain(const std::vector<std::string>& args, EnvLookup env, std::istream& in, std::ostream& out,
            std::ostream& err);

// The same run of `root`, the tree the line reaches (newRootCmdFor(args)),
// built by the caller; the run above builds it from the line.
int runMain(cli::Command& root, const std::vector<std::string>& args, EnvLookup env, std::istream& in,
            std::ostream& out, std::ostream& err);

// The root command with its persistent flags and every family registered.
std::unique_ptr<cli::Command> newRootCmd();
// The root command with its persistent flags and no family.
std::unique_ptr<cli::Command> newBareRootCmd();
// One command family: the name of its top command and what builds it, the
// top command with everything below it. A family whose run looks at every
// other one (the completion scripts, the support bundle's command list)
// needs the whole tree.
struct Family {
  std::string_view name;
  std::unique_ptr<cli::Command> (*make)();
  bool needsWholeTree = false;
};
// Every family, in the order the root lists them.
std::span<const Family> families();
void registerSubcommands(cli::Command& root);
// The root for one command line. A run builds only what it can reach: the
// root with the one family the line names, when it names one after nothing
// but the root's own flags and needs no other; no family for a plain
// `--version`; the whole tree otherwise (no command, help, a family that
// needs the whole tree, a word or flag the root does not know).
std::unique_ptr<cli::Command> newRootCmdFor(const std::vector<std::string>& args);

// Reads the persistent flags, builds the run's Deps and attaches them to the
// executed command's context.
Result<void> preRun(cli::Command& cmd, const EnvLookup& env, std::istream& in, std::ostream& out, std::ostream& err,
                    const commands::VersionInfo& build);

struct buildOptions {
  std::string Server;
  std::string Profile;
  std::string TokenFile;
  Context Ctx = Context::background();  // the run's, for the waits of reading --token-file
  std::string Format;
  EnvLookup Env;
  std::istream* Stdin = nullptr;
  std::ostream* Stdout = nullptr;
  std::ostream* Stderr = nullptr;
  commands::VersionInfo Build;
};

Result<std::shared_ptr<commands::Deps>> buildDependencies(const buildOptions& opts);
commands::ClientFactory newClientFactory(const profile::Resolved& resolved);

}  // namespace ondrik
