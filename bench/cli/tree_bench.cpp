// Building the whole command tree is on every run's path, so it has to stay
// cheap: a tree of the real size (42 families of six verbs, 1512 flags) is
// built and run with --version, round after round beside a tree of one
// command run the same way, so that the machine's drift hits both alike.
// Prints each one's minimum and median and the median of the per-round
// ratios.
//
//   tree_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/platform/cli/command.h"

namespace {

using ondrik::Result;
using ondrik::cli::Args;
using ondrik::cli::Command;

std::unique_ptr<Command> rootWithVersion(bool& version) {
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
    return ondrik::ok();
  };
  return root;
}

std::unique_ptr<Command> realSizedTree(bool& version) {
  auto root = rootWithVersion(version);
  static const char* const verbs[] = {"list", "get <id>", "create", "update <id>", "delete <id>", "describe <id>"};
  for (int f = 0; f < 42; ++f) {
    auto family = std::make_unique<Command>("family-" + std::to_string(f), "Manage the family's objects",
                                            "A longer description of the family and what its verbs do.");
    family->args = ondrik::cli::noArgs();
    for (const char* verb : verbs) {
      auto leaf = std::make_unique<Command>(verb, "Do something to one object of the family");
      leaf->args = ondrik::cli::exactArgs(1);
      leaf->run = [](Command&, const Args&) -> Result<void> { return ondrik::ok(); };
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

// One build and run of --version, in microseconds.
template <class Make>
double once(Make make) {
  std::ostringstream out;
  const auto start = std::chrono::steady_clock::now();
  bool version = false;
  auto root = make(version);
  root->setOut(out);
  if (!root->execute({"--version"}).has_value() || !version) {
    std::fprintf(stderr, "tree_bench: --version did not run\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  std::vector<double> one, real, ratio;
  for (int i = 0; i < rounds; ++i) {
    one.push_back(once(rootWithVersion));
    real.push_back(once(realSizedTree));
    ratio.push_back(real.back() / one.back());
  }
  std::printf("%d rounds, microseconds per build and run of --version; ratio: median of the per-round ratios\n",
              rounds);
  std::printf("  %-34s %9s %9s %7s\n", "", "min", "median", "ratio");
  std::printf("  %-34s %9.1f %9.1f %6.2fx\n", "root alone", *std::min_element(one.begin(), one.end()), median(one),
              1.0);
  std::printf("  %-34s %9.1f %9.1f %6.2fx\n", "252 commands, 1512 flags", *std::min_element(real.begin(), real.end()),
              median(real), median(ratio));
  return 0;
}
