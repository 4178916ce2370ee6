/*
 * Checks the command tree in two steps: the full root's children must match the families() table
 * in name and order, then newRootCmdFor is given argument lists and must build one family, none or
 * all of them. The second check counts children against the table's size, which stands for the
 * whole tree because of the first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/ondrik/app.h"

namespace ondrik {
namespace {

std::vector<std::string> childNames(const cli::Command& root) {
  std::vector<std::string> names;
  for (const auto& c : root.children()) names.emplace_back(c->name());
  return names;
}

// The table's names are what the constructors build, so a line that names a
// family finds it.
TEST(Families, TheTableNamesEachFamilyAsBuilt) {
  auto root = newRootCmd();
  std::vector<std::string> listed;
  for (const Family& f : families()) listed.emplace_back(f.name);
  EXPECT_EQ(childNames(*root), listed);
}

// A family is built alone when it is the first word left after the known root flags and their
// values. Anything less certain, such as an unknown flag, a misspelt name or no command, falls
// back to the whole tree.
TEST(RootFor, BuildsOnlyTheNamedFamilyWhenThatIsSafe) {
  const std::size_t all = families().size();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> only;  // empty: the whole tree; {"-"}: no family
  } cases[] = {
      {{"--version"}, {"-"}},
      {{"--output", "json", "--version"}, {"-"}},
      {{"--version", "--help"}, {}},
      {{"--version=false"}, {}},
      {{"domain", "list"}, {"domain"}},
      {{"--output", "json", "domain", "list"}, {"domain"}},
      {{"--output=json", "--yes", "-h", "whoami"}, {"whoami"}},
      {{"--server", "https://h", "--reveal-secrets", "ssh", "x"}, {"ssh"}},
      {{"--help", "tcp-forward"}, {"tcp-forward"}},
      // The value of a root flag is not the command.
      {{"--profile", "domain"}, {}},
      {{}, {}},
      {{"help", "domain"}, {}},
      {{"__complete", "domain", ""}, {}},
      {{"completion", "bash"}, {}},
      {{"support", "bundle"}, {}},
      {{"--bogus", "domain"}, {}},
      {{"-x", "domain"}, {}},
      {{"--", "domain"}, {}},
      {{"domian", "list"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto root = newRootCmdFor(c.args);
    if (c.only.empty()) EXPECT_EQ(root->children().size(), all);
    else if (c.only == std::vector<std::string>{"-"}) EXPECT_EQ(root->children().size(), 0u);
    else EXPECT_EQ(childNames(*root), c.only);
  }
}

}  // namespace
}  // namespace ondrik
