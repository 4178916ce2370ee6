/*
 * Collects facts about the current run (build version, server and token in effect, environment,
 * command tree), has an archive built from them in memory, and writes it to the path the user
 * gave. runSupportBundle drives this and calls the small step functions for the single facts. Its
 * order matters: the destination is touched only after the whole archive exists, and the success
 * line is printed only after the write. The constructors at the end pass the build options by
 * value into the verb's closure, so the clock is settled when the command is built, not when it
 * runs.
 */
#include "cmd/ondrik/commands/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/write.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "cmd/ondrik/internal/support/bundle.h"
#include "internal/platform/fsx/fs.h"
#include "internal/platform/fsx/write_file.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"

namespace ondrik::commands {
namespace {

constexpr mode_t kBundleMode = 0600;

constexpr const char* kSupportLong =
    "Generate offline diagnostics for korvane support.\n\n"
    "The bundle is a small tar.gz archive collected entirely in-process \u2014\n"
    "no shell pipeline, no curl, no tar subprocess \u2014 so it works the same\n"
    "way on macOS, Linux, and Windows. The bundle never includes a bearer\n"
    "token, never includes plaintext bootstrap or identity tokens, and\n"
    "never collects host filesystem state.";

// The list of archive entries is plain text with no tie to support::BufferBuild, so a change to
// the archive's contents has to be repeated here by hand.
constexpr const char* kBundleLong =
    "Build a diagnostics bundle and write it to the path given by --output.\n\n"
    "The archive contains version.txt, server-version.json, health.json,\n"
    "openapi.json, whoami.json, config-redacted.json, env-redacted.txt,\n"
    "and command-tree.txt. Tokens and secret fields are redacted in-process\n"
    "before any byte is written to disk.";

// Sorts a local list of borrowed pointers, so the command tree keeps its own order. Each path is
// added before the walk goes below it: "domain", "domain create", then "support", "support
// bundle".
void walk(const cli::Command& cmd, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<const cli::Command*> kids;
  for (const auto& c : cmd.children()) kids.push_back(c.get());
  std::sort(kids.begin(), kids.end(), [](const cli::Command* a, const cli::Command* b) { return a->name() < b->name(); });
  for (const cli::Command* c : kids) {
    // Skipping happens before the recursion, so the visible children of a hidden command are left
    // out with it.
    if (c->hidden || c->name() == "help") continue;
    // The root passes an empty prefix, which keeps its own name and a leading space out of the
    // first-level paths.
    std::string path = prefix.empty() ? std::string(c->name()) : prefix + " " + std::string(c->name());
    out.push_back(path);
    walk(*c, path, out);
  }
}

// The path made absolute against the working directory and cleaned.
Result<std::string> absolutePath(const std::string& path) {
  // An absolute path needs no working directory, so it still resolves when getcwd would fail.
  if (path.starts_with("/")) return fsx::cleanPath(path);
  char buf[PATH_MAX];
  // getcwd fails, for example, when the working directory has been removed or its path does not
  // fit the buffer.
  if (::getcwd(buf, sizeof buf) == nullptr) return fail(newError(fsx::errnoText(errno)));
  return fsx::joinPath({buf, path});
}

// A new file is owner-only; an existing one keeps its permission bits.
Result<void> writeBundle(const Context& ctx, const std::string& path, std::string_view data) {
  return fsx::writeFile(path, data, fsx::FileMode::keepExisting(kBundleMode), ctx);
}

Result<void> runSupportBundle(const VerbRun& r, const std::string& output, const SupportBuildOpts& opts) {
  // A value of blanks alone is refused as well. The trimmed text serves only this test; the path
  // is used later as it was given.
  if (ondrik::trimSpace(output).empty()) return failf("support bundle: --output is required");
  TRY_ASSIGN(api, r.client());

  support::BuildOptions bo;
  bo.Client = api;
  // Whatever source supplied the server and token, they are shown as the
  // profile in effect.
  const Deps& deps = r.deps();
  bo.Profile = profile::Profile{"default", deps.Profile.Server, deps.Profile.Token};
  bo.Env = deps.Env;
  bo.EnvNames = collectEnvNames(deps.Env);
  bo.Now = buildClock(opts);
  // The commands and the support package each have their own VersionInfo type, hence the copy
  // field by field.
  const VersionInfo v = versionFromDeps(deps);
  bo.Version = support::VersionInfo{v.Version, v.Commit, v.Date};
  // Starts from the root of the running command, so the list covers the whole program and not just
  // the support group.
  bo.CommandTree = walkCommandTree(&r.cmd().root());

  // The archive is complete in memory before the path is resolved or opened, so a failed build
  // leaves an existing file at the destination unchanged.
  TRY_ASSIGN(archive, support::BufferBuild(r.ctx(), bo));

  auto abs = absolutePath(output);
  if (!abs.has_value()) return fail(wrap(abs.error(), fmt::format("support bundle: resolve {}", output)));
  // A run stopped since the archive was built leaves the path as it was.
  if (r.ctx().cancelled()) return fail(wrap(r.ctx().err(), fmt::format("support bundle: write {}", *abs)));
  if (auto w = writeBundle(r.ctx(), *abs, archive); !w.has_value()) {
    return fail(wrap(w.error(), fmt::format("support bundle: write {}", *abs)));
  }
  // The path's control bytes escaped, as an error line shows them: a name
  // never writes to the terminal.
  return writeOut(
      deps, escapeControls(r.shown(fmt::format("Wrote support bundle to {} ({} bytes).", *abs, archive.size()))) + "\n");
}

}  // namespace

// The choice is all or nothing: with Version "1.2" and an empty Commit, the build's texts are
// returned as they are and ONDRIK_COMMIT is not consulted.
VersionInfo versionFromDeps(const Deps& deps) {
  const VersionInfo& b = deps.Build;
  if (!b.Version.empty() || !b.Commit.empty() || !b.Date.empty()) return b;
  auto get = [&](std::string_view name) { return deps.Env(name).value_or(""); };
  return VersionInfo{get("ONDRIK_VERSION"), get("ONDRIK_COMMIT"), get("ONDRIK_DATE")};
}

std::vector<std::string> collectEnvNames(const EnvLookup& env) {
  std::vector<std::string> names;
  for (const std::string& e : env.entries()) {
    std::string_view entry(e);
    const auto eq = entry.find('=');
    // Entries without a '=' or with an empty name are skipped. The first '=' ends the name, so
    // "A=b=c" gives "A".
    if (eq == std::string_view::npos || eq == 0) continue;
    names.emplace_back(entry.substr(0, eq));
  }
  return names;
}

std::chrono::system_clock::time_point buildClock(const SupportBuildOpts& opts) {
  if (opts.Now) return opts.Now();
  return std::chrono::system_clock::now();
}

std::vector<std::string> walkCommandTree(const cli::Command* root) {
  std::vector<std::string> out;
  if (root != nullptr) walk(*root, "", out);
  return out;
}

std::unique_ptr<cli::Command> newSupportBundleCmd(SupportBuildOpts opts) {
  auto cmd = newVerb({.use = "bundle", .help = "Write an offline diagnostics tar.gz to --output <path>"});
  cmd->longHelp = kBundleLong;
  // Shadows the root's --output: here it names the archive, and the run's
  // format stays text.
  auto output = addRequiredString(*cmd, "output", "destination path for the diagnostics tar.gz", Kind::OutputFile);
  // The closure owns the options for as long as the command lives. The flag is read inside the
  // closure, because its value is known only after parsing.
  return runs(std::move(cmd), [opts = std::move(opts), output](VerbRun& r) { return runSupportBundle(r, *output, opts); });
}

std::unique_ptr<cli::Command> NewSupportCmdWithOpts(SupportBuildOpts opts) {
  return withVerbs(newFamilyGroup("support", "Generate offline diagnostics for korvane support", kSupportLong),
                   newSupportBundleCmd(std::move(opts)));
}

// The seam is read on each call, so options must be set before the command is built; a later
// change does not reach it.
std::unique_ptr<cli::Command> NewSupportCmd() { return NewSupportCmdWithOpts(supportOptsSeam().get()); }

Seam<SupportBuildOpts>& supportOptsSeam() {
  static Seam<SupportBuildOpts> seam;
  return seam;
}

}  // namespace ondrik::commands
