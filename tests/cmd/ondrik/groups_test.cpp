// Every command group of the tree (a command with subcommands and no run of
// its own), named without a verb or with a word that is none of its verbs,
// prints its own help and succeeds: a group added to the tree is covered
// without a line here.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/ondrik/app.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

// The one tree the cases read their groups from.
cli::Command& wholeTree() {
  static const std::unique_ptr<cli::Command> root = newRootCmd();
  return *root;
}

// The groups below `cmd`, depth first.
void collectGroups(cli::Command& cmd, std::vector<cli::Command*>& out) {
  for (const auto& c : cmd.children()) {
    if (c->hasSubCommands() && !c->runnable()) out.push_back(c.get());
    collectGroups(*c, out);
  }
}

// The groups by path ("identity-tokens").
std::map<std::string, cli::Command*> groups() {
  std::vector<cli::Command*> all;
  collectGroups(wholeTree(), all);
  std::map<std::string, cli::Command*> out;
  for (cli::Command* g : all) out[g->commandPathBelowRoot()] = g;
  return out;
}

std::vector<std::string> groupPaths() {
  std::vector<std::string> out;
  for (const auto& [path, group] : groups()) out.push_back(path);
  return out;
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

class Group : public ::testing::TestWithParam<std::string> {};

TEST_P(Group, NamedWithoutAVerbPrintsItsHelpListingExactlyItsVerbs) {
  const std::string& path = GetParam();
  cli::Command& group = *groups().at(path);
  const std::string help = group.helpString();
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
    EXPECT_EQ(listedCommands(res.out), visibleChildren(group));
  }
}

// One case per group, named after its path ("identity_tokens").
INSTANTIATE_TEST_SUITE_P(Groups, Group, ::testing::ValuesIn(groupPaths()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
                           return name;
                         });

TEST(Groups, TheTreeHasSome) { EXPECT_FALSE(groupPaths().empty()); }

}  // namespace
}  // namespace ondrik
