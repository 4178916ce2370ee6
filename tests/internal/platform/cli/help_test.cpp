// Generated help: layout, listings and the help command.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/internal/platform/cli/fixture/tree.h"

namespace ondrik::cli {
namespace {

using testing::buildTree;
using testing::Recorder;

// Compares generated help with the exact text a user sees. Most tests go through run(), which
// executes one command line on a new fixture tree, requires success and returns standard output;
// help is therefore a successful run, even for an unknown topic. The last test builds a single
// command and asks it for its help text directly, to cover flag kinds and defaults in one place.
std::string run(const Args& argv) {
  Recorder rec;
  auto root = buildTree(rec);
  std::ostringstream out;
  root->setOut(out);
  auto r = root->execute(argv);
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return out.str();
}

// The command's own flags and the global ones are aligned separately, each to the longest entry of
// its block. A default is printed only when it says something: --output shows "text", while the
// empty --cursor and the zero --limit show none.
TEST(Help, LeafLayout) {
  EXPECT_EQ(run({"domain", "list", "--help"}),
            "List Domains\n"
            "\n"
            "Usage:\n"
            "  ondrik domain list [flags]\n"
            "\n"
            "Flags:\n"
            "      --all             follow next_cursor until exhausted (mutually exclusive with --cursor)\n"
            "      --cursor string   continuation token returned by a previous call's next_cursor\n"
            "  -h, --help            help for list\n"
            "      --limit int       maximum items per page (server default when zero)\n"
            "      --wide            more columns\n"
            "\n"
            "Global Flags:\n"
            "      --output string    output format: text|json|yaml (default \"text\")\n"
            "      --reveal-secrets   include secret values in output (audit-logged)\n"
            "      --server string    korvane API server URL (host:port or full URL)\n"
            "      --yes              auto-confirm destructive operations\n");
}

// The group has no run of its own, so naming it alone prints help, and its usage has no [flags]
// line. The name column is as wide as in the root's list, although the longest name here has six
// letters.
TEST(Help, GroupLayoutListsVisibleCommandsSorted) {
  EXPECT_EQ(run({"domain"}),
            "Domains are the tenancy root.\n"
            "\n"
            "Usage:\n"
            "  ondrik domain [command]\n"
            "\n"
            "Available Commands:\n"
            "  create      Create a Domain\n"
            "  delete      Delete a Domain (requires --yes)\n"
            "  list        List Domains\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for domain\n"
            "\n"
            "Global Flags:\n"
            "      --output string    output format: text|json|yaml (default \"text\")\n"
            "      --reveal-secrets   include secret values in output (audit-logged)\n"
            "      --server string    korvane API server URL (host:port or full URL)\n"
            "      --yes              auto-confirm destructive operations\n"
            "\n"
            "Use \"ondrik domain [command] --help\" for more information about a command.\n");
}

// The root can run and also has subcommands, which is why both usage lines appear.
TEST(Help, RootListsHelpButNotHiddenCommands) {
  const std::string h = run({"--help"});
  EXPECT_TRUE(h.starts_with("Usage:\n  ondrik [flags]\n  ondrik [command]\n\nAvailable Commands:\n")) << h;
  EXPECT_NE(h.find("\n  completion  Generate shell completion scripts\n"), std::string::npos) << h;
  EXPECT_NE(h.find("\n  help        Help about any command\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("internal-debug"), std::string::npos);
  EXPECT_EQ(h.find("__complete"), std::string::npos);
  EXPECT_NE(h.find("      --version          print version/commit/date and exit\n"), std::string::npos) << h;
  EXPECT_EQ(h.find("Global Flags:"), std::string::npos) << "the root's persistent flags are its own";
  EXPECT_TRUE(h.ends_with("Use \"ondrik [command] --help\" for more information about a command.\n"));
  // Sorted by name.
  EXPECT_LT(h.find("  completion"), h.find("  domain"));
  EXPECT_LT(h.find("  domain"), h.find("  help"));
  EXPECT_LT(h.find("  secret"), h.find("  whoami"));
}

// Comparing the two ways of asking with each other keeps the layout itself spelled out in the
// layout tests only.
TEST(Help, HelpCommandMatchesHelpFlag) {
  EXPECT_EQ(run({"help", "domain", "list"}), run({"domain", "list", "-h"}));
  EXPECT_EQ(run({"help"}), run({"--help"}));
  // An unknown topic gets a note followed by usage, and run() still expects success.
  const std::string unknown = run({"help", "bogus"});
  EXPECT_TRUE(unknown.starts_with("Unknown help topic [`bogus`]\nUsage:\n")) << unknown;
}

// The flags are declared out of order and must come out sorted by name, with --help among them
// although it is never declared here.
TEST(Help, FlagDetails) {
  Command c("tool <file>", "Short help");
  c.disableFlagsInUseLine = true;
  c.run = [](Command&, const Args&) -> Result<void> { return ok(); };
  // The word in backquotes replaces the type name beside the flag and stays in the description
  // without its quotes. The default of 90 minutes is printed as 1h30m0s.
  c.flags().addDuration("wait", std::chrono::minutes(90), "how long to `period` wait");
  c.flags().addStringSlice("tag", {"a", "b"}, "tags");
  // The text after the newline is indented to the description column, and the zero default is left
  // out.
  c.flags().addInt64("big", 0, "a large number\nsecond line");
  c.flags().addFloat64("ratio", 0.5, "share");
  c.flags().addStringArray("item", {}, "items");
  // A true default is worth showing for a boolean; the false ones in the layouts above are not
  // printed.
  c.flags().addBool("on", true, "enabled");
  EXPECT_EQ(c.helpString(),
            "Short help\n"
            "\n"
            "Usage:\n"
            "  tool <file>\n"
            "\n"
            "Flags:\n"
            "      --big int            a large number\n"
            "                           second line\n"
            "  -h, --help               help for tool\n"
            "      --item stringArray   items\n"
            "      --on                 enabled (default true)\n"
            "      --ratio float        share (default 0.5)\n"
            "      --tag strings        tags (default [a,b])\n"
            "      --wait period        how long to period wait (default 1h30m0s)\n");
}

}  // namespace
}  // namespace ondrik::cli
