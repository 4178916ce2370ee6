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

// Groups whose help must say what they manage, with the verbs users know
// them by: the tree itself must not lose one unnoticed.
struct Known {
  std::string path;
  std::string says;
  std::multiset<std::string> verbs;
};

const std::vector<Known>& known() {
  static const std::vector<Known> k{
      {"blueprint", "/v1/blueprints", {"create", "get", "list", "version"}},
      {"blueprint version", "immutable", {"create"}},
      {"domain", "Manage Domains through the /v1/domains endpoints", {"create", "delete", "get", "list", "update"}},
      {"group", "/v1/admin/groups", {"create", "delete", "get", "list", "member", "update"}},
      {"identity", "Invitations stage the OpenID Connect sign-in", {"get", "invite", "list", "revoke-invitation"}},
      {"policy", "Manage the L3/L4 connectivity Policies of one Project",
       {"delete", "diff", "dry-run", "get", "list", "revisions", "update"}},
      {"project", "Manage Projects through the /v1/projects endpoints", {"create", "delete", "get", "list", "update"}},
      {"rebac tuple", "Manage ReBAC relation tuples", {"add", "delete", "list", "update"}},
      {"resource", "/v1/projects/{project_id}/resources", {"adopt", "create", "delete", "get", "list"}},
      {"secret", "/v1/projects/{projectId}/secrets", {"list"}},
  };
  return k;
}

TEST(Groups, NamedWithoutAVerbEachPrintsItsHelpListingExactlyItsVerbs) {
  auto root = newRootCmd();
  std::vector<cli::Command*> groups;
  collectGroups(*root, groups);
  ASSERT_FALSE(groups.empty());
  std::set<std::string> paths;
  for (cli::Command* group : groups) {
    const std::string path = group->commandPathBelowRoot();
    paths.insert(path);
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
  for (const Known& k : known()) {
    SCOPED_TRACE(k.path);
    ASSERT_TRUE(paths.contains(k.path)) << "no such group";
    const auto res = testkit::runCli(words(k.path));
    EXPECT_NE(res.out.find(k.says), std::string::npos) << res.out;
    EXPECT_EQ(listedCommands(res.out), k.verbs);
  }
}

}  // namespace
}  // namespace ondrik
