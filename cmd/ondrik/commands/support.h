// support: offline diagnostics for the platform's support staff; its one
// subcommand, bundle, writes the archive of cmd/ondrik/internal/support.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/seam.h"
#include "internal/platform/cli/command.h"

namespace ondrik::commands {

// A seam for tests; the program leaves it empty.
struct SupportBuildOpts {
  // The entries' modification time; empty: the current time (UTC).
  std::function<std::chrono::system_clock::time_point()> Now;
};

// support, with bundle as its only subcommand.
std::unique_ptr<cli::Command> NewSupportCmdWithOpts(SupportBuildOpts opts);
// NewSupportCmdWithOpts with the options of supportOptsSeam().
std::unique_ptr<cli::Command> NewSupportCmd();
// The options NewSupportCmd builds with: empty unless a test has set some.
Seam<SupportBuildOpts>& supportOptsSeam();
// support bundle --output <path>.
std::unique_ptr<cli::Command> newSupportBundleCmd(SupportBuildOpts opts);

// --- the steps of the bundle run ---------------------------------------------

// Deps.Build when any of its texts is set, else ONDRIK_VERSION, ONDRIK_COMMIT
// and ONDRIK_DATE through Deps.Env.
VersionInfo versionFromDeps(const Deps& deps);
// The names of the variables `env` lists.
std::vector<std::string> collectEnvNames(const EnvLookup& env);
// opts.Now, else the current time.
std::chrono::system_clock::time_point buildClock(const SupportBuildOpts& opts);
// The command paths below `root` ("domain", "domain create", ...), depth
// first in name order, without hidden commands, help and what is below
// them. Empty without a root.
std::vector<std::string> walkCommandTree(const cli::Command* root);

}  // namespace ondrik::commands
