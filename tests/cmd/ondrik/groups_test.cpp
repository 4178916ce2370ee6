// Every command group of the tree (a command with subcommands and no run of
// its own), named without a verb or with a word that is none of its verbs,
// prints its own help and succeeds: a group added to the tree is covered
// without a line here.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/ondrik/app.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

// The groups below `cmd`, depth first.
void collectGroups(cli::Command& cmd, std::vector<cli::Command*>& out) {
  for (const auto& c : cmd.children()) {
    if (c->hasSubCommands() && !c->runnable()) out.push_back(c.get());
    collectGroups(*c, out);
  }
}

std::vector<std::string> words(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(path);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The command names of a help text's "Available Commands:" block, each line
// "  <name>  <short help>", the block ending at the first empty line.
std::multiset<std::string> listedCommands(const std::string& help) {
  std::multiset<std::string> names;
  const std::string head = "\nAvailable Commands:\n";
  const size_t at = help.find(head);
  if (at == std::string::npos) return names;
  std::istringstream lines(help.substr(at + head.size()));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    EXPECT_TRUE(line.starts_with("  ") && line.size() > 2 && line[2] != ' ') << "not a command line: " << line;
    names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

std::multiset<std::string> visibleChildren(const cli::Command& cmd) {
  std::multiset<std::string> names;
  for (const auto& c : cmd.children())
    if (!c->hidden) names.emplace(c->name());
  return names;
}

TEST(Groups, NamedWithoutAVerbEachPrintsItsHelpListingExactlyItsVerbs) {
  auto root = newRootCmd();
  std::vector<cli::Command*> groups;
  collectGroups(*root, groups);
  ASSERT_FALSE(groups.empty());
  for (cli::Command* group : groups) {
    const std::string path = group->commandPathBelowRoot();
    const std::string help = group->helpString();
    // A word that is none of the group's verbs is an argument of the group,
    // which has no run to take it: the help again.
    for (const std::string& extra : {std::string(), std::string("frobnicate")}) {
      std::vector<std::string> args = words(path);
      if (!extra.empty()) args.push_back(extra);
      SCOPED_TRACE("ondrik " + path + (extra.empty() ? "" : " " + extra));
      const auto res = testkit::runCli(args);
      EXPECT_EQ(res.status, 0);
      EXPECT_EQ(res.err, "");
      EXPECT_EQ(res.out, help);
      EXPECT_EQ(listedCommands(res.out), visibleChildren(*group));
    }
  }
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
