// The steps of the bundle run that do not need a server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "cmd/ondrik/commands/support.h"
#include "cmd/ondrik/internal/output/format.h"
#include "tests/testkit/env_map.h"
#include "tests/testkit/process_env.h"

namespace ondrik::commands {
namespace {

using testkit::mapEnv;

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// The run body only succeeds, so these commands serve for the shape of the tree. `use` may carry
// an argument after the name: "get <id>" is listed by the walk as "get".
std::unique_ptr<cli::Command> leaf(const char* use, bool hidden = false) {
  auto c = std::make_unique<cli::Command>(use);
  c->hidden = hidden;
  c->run = [](cli::Command&, const cli::Args&) -> Result<void> { return ok(); };
  return c;
}

TEST(WalkCommandTree, DepthFirstInNameOrderWithoutHiddenOrHelp) {
  cli::Command root("ondrik");
  auto& zeta = root.addCommand(std::make_unique<cli::Command>("zeta"));
  zeta.addCommand(leaf("list"));
  zeta.addCommand(leaf("get <id>"));
  // Only this command is marked hidden, its child is not. That "below-hidden" is absent from the
  // result shows that a hidden command takes its whole subtree with it.
  auto& secret = root.addCommand(std::make_unique<cli::Command>("internal"));
  secret.hidden = true;
  secret.addCommand(leaf("below-hidden"));
  // Not hidden, yet left out together with its child: the walk goes by the name "help" here.
  auto& help = root.addCommand(leaf("help [command]"));
  help.addCommand(leaf("below-help"));
  root.addCommand(leaf("alpha"));
  root.addCommand(leaf("identity-tokens"));
  auto& identity = root.addCommand(std::make_unique<cli::Command>("identity"));
  identity.addCommand(leaf("get"));
  identity.addCommand(leaf("__hidden", true));

  EXPECT_THAT(walkCommandTree(&root), ElementsAre("alpha", "identity", "identity get", "identity-tokens", "zeta",
                                                  "zeta get", "zeta list"));
  EXPECT_THAT(walkCommandTree(nullptr), ElementsAre());
  // From a subtree, paths start below that command.
  EXPECT_THAT(walkCommandTree(&zeta), ElementsAre("get", "list"));
}

TEST(WalkCommandTree, TheSupportCommandsAreInTheTree) {
  cli::Command root("ondrik");
  root.addCommand(NewSupportCmd());
  EXPECT_THAT(walkCommandTree(&root), ElementsAre("support", "support bundle"));
}

// The fallback is all or nothing. With only a commit in the build, Version stays empty although
// the environment offers 9.0.0; with an empty build both variables are used, and Date stays empty
// because this map has no entry for it.
TEST(VersionFromDeps, BuildInformationFirstThenTheEnvironment) {
  const auto env = mapEnv({{"ONDRIK_VERSION", "9.0.0"}, {"ONDRIK_COMMIT", "envc"}});
  struct Case {
    const char* name;
    VersionInfo build;
    EnvLookup env;
    VersionInfo want;
  };
  const Case cases[] = {
      {"all set", {"1.0.0", "abc", "2024"}, env, {"1.0.0", "abc", "2024"}},
      // One text is enough; the empty ones stay empty.
      {"only a commit", {"", "abc", ""}, env, {"", "abc", ""}},
      {"empty build", {}, env, {"9.0.0", "envc", ""}},
      {"no lookup", {}, nullptr, {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream sink;
    std::istringstream none;
    Deps d(none, sink, sink, output::FormatText, c.env);
    d.Build = c.build;
    const VersionInfo v = versionFromDeps(d);
    EXPECT_EQ(v.Version, c.want.Version);
    EXPECT_EQ(v.Commit, c.want.Commit);
    EXPECT_EQ(v.Date, c.want.Date);
  }
}

TEST(CollectEnvNames, TheNamesTheRunsEnvironmentLists) {
  EXPECT_THAT(collectEnvNames(mapEnv({{"KORVANE_B", "a=b"}, {"A", ""}})), ElementsAre("A", "KORVANE_B"));
  // The lookup half finds no variable and "D" is still listed, so the names come from the listing
  // alone. "=C:=x" has an empty name and "NOVALUE" has no "=", so both are dropped.
  EXPECT_THAT(collectEnvNames(EnvLookup([](std::string_view) { return std::optional<std::string>(); },
                                        [] { return std::vector<std::string>{"=C:=x", "NOVALUE", "D=1"}; })),
              ElementsAre("D"));
  EXPECT_THAT(collectEnvNames(EnvLookup{}), ElementsAre());

  // The names are collected while `var` is alive and returned by value, so the checks below need
  // no variable to be set.
  const auto names = [] {
    testkit::WithProcessEnv var("KORVANE_COLLECT_TEST", "a=b");
    return collectEnvNames(processEnv());
  }();
  EXPECT_THAT(names, Contains("KORVANE_COLLECT_TEST"));
  // The value holds a "=" itself: a split at the last one would give this name, a split at the
  // first one does not.
  EXPECT_THAT(names, Not(Contains("KORVANE_COLLECT_TEST=a")));
}

TEST(SupportBundleCmd, WithoutDepsItSaysSo) {
  cli::Command root("ondrik");
  root.addCommand(NewSupportCmd());
  root.setContext(Context::background());
  std::ostringstream out;
  root.setOut(out);
  // The required --output is given, so the missing dependencies are the failure left to report.
  auto r = root.execute({"support", "bundle", "--output", "x.tgz"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "support bundle: dependencies not wired");
  EXPECT_EQ(out.str(), "");
}

TEST(SupportBundleCmd, ItsOutputFlagIsLocalRequiredAndShadowsTheRoot) {
  cli::Command root("ondrik");
  root.persistentFlags().addString("output", "text", "output format: text|json|yaml");
  auto& support = root.addCommand(NewSupportCmd());
  ASSERT_EQ(support.children().size(), 1u);
  cli::Command& bundle = *support.children()[0];
  EXPECT_EQ(bundle.name(), "bundle");
  cli::Flag* local = bundle.flags().lookup("output");
  ASSERT_NE(local, nullptr);
  // Lookup from the command finds its own flag before the root's persistent one of the same name.
  EXPECT_EQ(bundle.flag("output"), local);
  EXPECT_EQ(local->shorthand(), '\0');
  EXPECT_EQ(local->defValue(), "");
  EXPECT_EQ(local->usage(), "destination path for the diagnostics tar.gz (required)");
  // The shadowing ends at `bundle`: its parent still resolves "output" to the root's format flag.
  EXPECT_EQ(support.flag("output"), root.persistentFlags().lookup("output"));
}

}  // namespace
}  // namespace ondrik::commands
