// Building the whole tree is on every run's path, so it has to stay cheap:
// a tree of the real size is built and run with --version many times.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "internal/platform/cli/command.h"

namespace ondrik::cli {
namespace {
namespace ONDRIK_UNIT {

std::unique_ptr<Command> realSizedTree(bool& version) {
  auto root = std::make_unique<Command>("ondrik");
  auto& pf = root->persistentFlags();
  pf.addString("server", "", "korvane API server URL (host:port or full URL)");
  pf.addString("profile", "", "named profile from the ondrik config file");
  pf.addString("token-file", "", "path to a file containing the bearer token");
  pf.addString("output", "text", "output format: text|json|yaml");
  pf.addBool("yes", false, "auto-confirm destructive operations");
  pf.addBool("reveal-secrets", false, "include secret values in output (audit-logged)");
  auto v = root->flags().addBool("version", false, "print version/commit/date and exit");
  root->run = [&version, v](Command&, const Args&) -> Result<void> {
    version = *v;
    return ok();
  };
  static const char* const verbs[] = {"list", "get <id>", "create", "update <id>", "delete <id>", "describe <id>"};
  for (int f = 0; f < 42; ++f) {
    auto family = std::make_unique<Command>("family-" + std::to_string(f), "Manage the family's objects",
                                            "A longer description of the family and what its verbs do.");
    family->args = noArgs();
    for (const char* verb : verbs) {
      auto leaf = std::make_unique<Command>(verb, "Do something to one object of the family");
      leaf->args = exactArgs(1);
      leaf->run = [](Command&, const Args&) -> Result<void> { return ok(); };
      auto& fl = leaf->flags();
      fl.addInt("limit", 0, "maximum items per page (server default when zero)");
      fl.addString("cursor", "", "continuation token returned by a previous call's next_cursor");
      fl.addBool("all", false, "follow next_cursor until exhausted (mutually exclusive with --cursor)");
      fl.addString("project", "", "project ID (UUID)");
      fl.addStringSlice("label", {}, "labels as key=value");
      fl.addDuration("timeout", std::chrono::seconds(30), "how long to wait");
      leaf->markMutuallyExclusive({"all", "cursor"});
      family->addCommand(std::move(leaf));
    }
    root->addCommand(std::move(family));
  }
  return root;
}

TEST(Cost, BuildingAndRunningVersionIsCheap) {
  constexpr int kRuns = 50;
  std::ostringstream out;
  // The fastest run: other work on a loaded machine only makes runs slower.
  auto best = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bool version = false;
    auto root = realSizedTree(version);
    root->setOut(out);
    ASSERT_TRUE(root->execute({"--version"}).has_value());
    ASSERT_TRUE(version);
    best = std::min(best, std::chrono::steady_clock::now() - start);
  }
  const double us = std::chrono::duration<double, std::micro>(best).count();
  RecordProperty("microseconds_per_run", static_cast<int>(us));
  std::printf("tree of 252 commands and 1512 flags, built and run: %.0f us at best\n", us);
  // Generous, so a debug build with sanitizers passes; a release build takes
  // a small fraction of a millisecond.
  EXPECT_LT(us, 20000);
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik::cli
