// The `completion` command: which script each shell gets, its argument
// rules and its errors.
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/commands/completion.h"
#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::commands {
namespace {

// A root like the real one: persistent --output checked by the pre-run,
// which attaches Deps, one family, and the completion command.
struct Tree {
  // The tree is built afresh for each command line, so no flag value or output carries over from
  // one case to the next.
  std::unique_ptr<cli::Command> root = std::make_unique<cli::Command>("ondrik");
  std::istringstream in;
  std::ostringstream out, err;
  // Kept rather than checked here, so that a test can expect either success or a particular error.
  Result<void> result;

  // The constructor builds the commands, attaches the streams and runs argv at once; one Tree is
  // one finished invocation, and tests only inspect it afterwards.
  explicit Tree(const cli::Args& argv) {
    root->persistentFlags().addString("output", "text", "output format: text|json|yaml");
    root->run = [](cli::Command& c, const cli::Args&) -> Result<void> {
      c.printHelp();
      return ok();
    };
    // An unknown format returns before Deps is attached, so the command itself doesn't run. Deps
    // gets FormatText whatever valid format was asked for.
    root->persistentPreRun = [this](cli::Command& c, const cli::Args&) -> Result<void> {
      const std::string f = c.getString("output").value();
      if (f != "text" && f != "json" && f != "yaml")
        return failf("unknown output format \"{}\"; expected text|json|yaml", f);
      c.setContext(WithDeps(c.context(), std::make_shared<Deps>(in, c.out(), c.err(), output::FormatText)));
      return ok();
    };
    // This family gives the generated scripts a real command path; the bash case looks for 'ondrik
    // domain list'.
    auto domain = std::make_unique<cli::Command>("domain", "Manage Domains");
    auto list = std::make_unique<cli::Command>("list", "List Domains");
    list->args = cli::noArgs();
    list->run = [](cli::Command&, const cli::Args&) -> Result<void> { return ok(); };
    domain->addCommand(std::move(list));
    root->addCommand(std::move(domain));
    root->addCommand(NewCompletionCmd());
    // Both streams must be set before execute, or the output would miss the buffers the tests
    // read.
    root->setOut(out);
    root->setErr(err);
    result = root->execute(argv);
  }
  // Without a newline, find gives npos and substr returns the whole output, so empty output yields
  // an empty string.
  std::string firstLine() const { return out.str().substr(0, out.str().find('\n')); }
};

// The bash, fish and powershell headings differ only in the shell's name, so each case also looks
// for a piece of text from the body of its script.
TEST(CompletionCmd, WritesEachShellsScript) {
  const struct {
    const char* shell;
    const char* firstLine;
    const char* mark;  // something only that script holds
  } cases[] = {
      {"bash", "# bash completion for ondrik                               -*- shell-script -*-",
       "    'ondrik domain list')\n"},
      {"zsh", "#compdef ondrik", "\ncompdef _ondrik ondrik\n"},
      {"fish", "# fish completion for ondrik                               -*- shell-script -*-",
       " __complete $args[2..-1]"},
      {"powershell", "# powershell completion for ondrik                               -*- shell-script -*-",
       " __completeNoDesc @Rest"},
  };
  for (const auto& c : cases) {
    Tree t({"completion", c.shell});
    ASSERT_TRUE(t.result.has_value()) << c.shell << ": " << t.result.error().text();
    EXPECT_EQ(t.firstLine(), c.firstLine);
    EXPECT_NE(t.out.str().find(c.mark), std::string::npos) << c.shell;
    EXPECT_EQ(t.err.str(), "");
  }
}

// Only an unknown shell name counts as ErrInputValidation; a wrong argument count or output format
// doesn't. Names are matched with regard to case, so "Bash" is refused. An empty string still
// counts as one argument and therefore gets the unknown shell message, not the count message.
TEST(CompletionCmd, Errors) {
  const struct {
    cli::Args argv;
    const char* err;
    bool inputValidation;
  } cases[] = {
      {{"completion", "Bash"}, "unknown shell \"Bash\"; expected bash|zsh|fish|powershell", true},
      {{"completion", "tcsh"}, "unknown shell \"tcsh\"; expected bash|zsh|fish|powershell", true},
      {{"completion", ""}, "unknown shell \"\"; expected bash|zsh|fish|powershell", true},
      {{"completion"}, "accepts 1 arg(s), received 0", false},
      {{"completion", "bash", "zsh"}, "accepts 1 arg(s), received 2", false},
      {{"completion", "zsh", "--output", "xml"}, "unknown output format \"xml\"; expected text|json|yaml", false},
  };
  for (const auto& c : cases) {
    Tree t(c.argv);
    ASSERT_FALSE(t.result.has_value()) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(t.result.error().text(), c.err);
    // Compares the error's kind as well as its text, in both directions: the other failures must
    // not match ErrInputValidation.
    EXPECT_EQ(is(t.result.error(), ErrInputValidation), c.inputValidation) << c.err;
    EXPECT_EQ(t.out.str(), "") << "nothing is written on failure";
  }
}

// json passes the check in the pre-run, and the script still comes out as plain shell text.
TEST(CompletionCmd, OutputFormatDoesNotApply) {
  Tree t({"completion", "fish", "--output", "json"});
  ASSERT_TRUE(t.result.has_value());
  EXPECT_EQ(t.firstLine(), "# fish completion for ondrik                               -*- shell-script -*-");
}

TEST(CompletionCmd, WriteFailureIsReturned) {
  auto root = std::make_unique<cli::Command>("ondrik");
  root->addCommand(NewCompletionCmd());
  std::ostringstream broken;
  // With badbit set, every write to the stream fails, which stands in for a closed pipe or a full
  // disk. generateCompletion is called directly because Tree always writes to its own working
  // buffer.
  broken.setstate(std::ios::badbit);
  auto r = generateCompletion(*root, broken, "zsh");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "completion: write zsh script failed");
}

// The help text and the offered arguments must name the same four shells in the same order as the
// error message does.
TEST(CompletionCmd, HelpAndCompletionOfItsArgument) {
  Tree help({"completion", "--help"});
  ASSERT_TRUE(help.result.has_value());
  EXPECT_TRUE(help.out.str().starts_with("Generate shell completion scripts for ondrik.\n")) << help.out.str();
  EXPECT_NE(help.out.str().find("  #compdef ondrik\n"), std::string::npos);
  EXPECT_NE(help.out.str().find("Usage:\n  ondrik completion <bash|zsh|fish|powershell>\n"), std::string::npos)
      << "no [flags] in the use line";

  // The empty last argument is the word being completed; as nothing has been typed yet, no shell
  // is filtered out. This is the same __completeNoDesc command the powershell script calls.
  Tree offered({"__completeNoDesc", "completion", ""});
  ASSERT_TRUE(offered.result.has_value());
  EXPECT_EQ(offered.out.str(), "bash\nzsh\nfish\npowershell\n:4\n");
}

}  // namespace
}  // namespace ondrik::commands
