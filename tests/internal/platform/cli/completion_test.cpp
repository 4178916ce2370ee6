// The completion-request commands and the generated scripts' text.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/internal/platform/cli/fixture/tree.h"

namespace ondrik::cli {
namespace {

using testing::buildTree;
using testing::Recorder;

// Sends completion requests through the fixture's command tree and checks the candidates, the
// closing directive and the notes for the user, then checks the text of the scripts generated for
// bash, zsh, fish and PowerShell. For requests, complete() builds a new tree, captures both
// streams and the recorded events, and hands them back as one Answer. The script tests call the
// generators directly and search the returned text, since no shell is started here.
struct Answer {
  std::string out, err;
  std::vector<std::string> events;
};

// Sends one request to a tree of its own, so flags set by an earlier request can't affect it.
// Execution has to succeed even when the words can't be completed: the error cases below go
// through here too and find their message in err.
Answer complete(const Args& argv) {
  Recorder rec;
  auto root = buildTree(rec);
  std::ostringstream out, err;
  root->setOut(out);
  root->setErr(err);
  auto r = root->execute(argv);
  // The error is read only when the expectation fails, since the streamed part is evaluated in
  // that case alone.
  EXPECT_TRUE(r.has_value()) << r.error().text();
  return {out.str(), err.str(), rec.events};
}

// The last word of argv is the one being completed, and an empty string stands for a word not yet
// begun. The output is one candidate a line, with a tab before its description, then a colon and
// the directive number. The directive test below ties the numbers to names: completing after
// "domain" ends in :4, NoFileComp, and after "domain delete" in :0, Default.
TEST(CompleteRequest, Answers) {
  const struct {
    const char* name;
    Args argv;
    const char* out;
  } cases[] = {
      {"root commands with descriptions",
       {"__complete", ""},
       "completion\tGenerate shell completion scripts\n"
       "domain\tManage Domains\n"
       "help\tHelp about any command\n"
       "secret\tSecret inventory\n"
       "whoami\tShow the signed-in identity\n"
       ":4\n"},
      {"a command word by prefix", {"__complete", "do"}, "domain\tManage Domains\n:4\n"},
      {"verbs of a family",
       {"__complete", "domain", ""},
       "create\tCreate a Domain\ndelete\tDelete a Domain (requires --yes)\nlist\tList Domains\n:4\n"},
      {"a verb by prefix, after a persistent flag with its value",
       {"__complete", "--server", "s", "domain", "li"},
       "list\tList Domains\n:4\n"},
      {"without descriptions", {"__completeNoDesc", "domain", "d"}, "delete\n:4\n"},
      {"a flag name",
       {"__complete", "domain", "list", "--l"},
       "--limit\tmaximum items per page (server default when zero)\n:4\n"},
      {"flags already given are left out unless repeatable",
       {"__completeNoDesc", "domain", "create", "--name", "n", "--tags", "a", "--"},
       "--output\n--reveal-secrets\n--server\n--yes\n--help\n--label\n--mesh\n--pool\n--ratio\n"
       "--size\n--tags\n--timeout\n:4\n"},
      {"one-letter forms", {"__completeNoDesc", "domain", "list", "-"},
       "--output\n--reveal-secrets\n--server\n--yes\n--all\n--cursor\n--help\n-h\n--limit\n--wide\n:4\n"},
      {"required flags are offered first", {"__completeNoDesc", "domain", "create", "-"}, "--name\n:4\n"},
      {"required flags beside nouns", {"__completeNoDesc", "domain", "create", ""}, "--name\n:0\n"},
      {"valid arguments", {"__complete", "completion", ""}, "bash\nzsh\nfish\npowershell\n:4\n"},
      {"valid arguments by prefix", {"__complete", "completion", "f"}, "fish\n:4\n"},
      {"only the first argument has valid arguments", {"__complete", "completion", "bash", ""}, ":0\n"},
      {"a positional argument: the shell's own completion", {"__complete", "domain", "delete", ""}, ":0\n"},
      {"the value of a flag", {"__complete", "domain", "list", "--cursor", ""}, ":0\n"},
      {"the value of a flag after =", {"__complete", "--output=j"}, ":0\n"},
      {"a boolean flag takes no value", {"__completeNoDesc", "domain", "list", "--all", ""}, ":0\n"},
      {"hidden commands are not offered", {"__complete", "int"}, ":4\n"},
  };
  // The flag cases build on each other: while --name is missing from "domain create" it is the
  // only flag offered, and once given it disappears and the rest are listed. --tags was given as
  // well but stays in the list, because it can be repeated. Inherited flags come before the
  // command's own, each part sorted by name.
  for (const auto& c : cases) {
    const Answer a = complete(c.argv);
    EXPECT_EQ(a.out, c.out) << c.name;
    EXPECT_TRUE(a.events.empty()) << c.name << ": completion runs no pre-run";
  }
}

// The shell reads candidates and directive from standard output, so explanations must stay out of
// it. A request that fails still answers there with a bare :0.
TEST(CompleteRequest, DirectiveNoteAndErrorsGoToTheErrorStream) {
  Answer a = complete({"__complete", "domain", ""});
  EXPECT_EQ(a.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");
  a = complete({"__complete", "domain", "delete", ""});
  EXPECT_EQ(a.err, "Completion ended with directive: ShellCompDirectiveDefault\n");
  a = complete({"__complete", "bogus", ""});
  EXPECT_EQ(a.out, ":0\n");
  EXPECT_EQ(a.err,
            "[Error] unable to find a command for arguments: [bogus]\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");
  // The unknown flag stands before the word being completed, so it is reported as an error and not
  // treated as a prefix to complete.
  a = complete({"__complete", "domain", "list", "--bogus", ""});
  EXPECT_EQ(a.out, ":0\n");
  EXPECT_EQ(a.err,
            "[Error] Subcommand 'list' does not support flag 'bogus'\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");
  // The parser's own text is wrapped, and the bracketed arguments leave out the empty word under
  // completion.
  a = complete({"__complete", "domain", "list", "--limit=x", ""});
  EXPECT_EQ(a.out, ":0\n");
  EXPECT_EQ(a.err,
            "[Error] Error while parsing flags from args [--limit=x]: invalid argument \"x\" for \"--limit\" flag: "
            "strconv.ParseInt: parsing \"x\": invalid syntax\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");
}

// Returns the first n lines without the newline that ends the last of them. With "a\nb\nc" and n =
// 2 the searches stop at 1 and then 3, giving "a\nb". If the text has fewer newlines, pos becomes
// npos and the whole text is returned.
std::string firstLines(const std::string& s, int n) {
  size_t pos = 0;
  for (int i = 0; i < n && pos != std::string::npos; ++i) pos = s.find('\n', pos + 1);
  return s.substr(0, pos);
}

TEST(Scripts, FirstLinesAndCallbacks) {
  Recorder rec;
  auto root = buildTree(rec);
  // No command is executed in this test, so the default commands are added explicitly before the
  // generators walk the tree.
  root->ensureDefaultCommands();
  const std::string bash = bashCompletion(*root);
  const std::string zsh = zshCompletion(*root, Descriptions::Shown);
  const std::string fish = fishCompletion(*root, Descriptions::Shown);
  const std::string ps = powershellCompletion(*root, Descriptions::Omitted);

  EXPECT_EQ(firstLines(bash, 1), "# bash completion for ondrik                               -*- shell-script -*-");
  EXPECT_EQ(firstLines(zsh, 2), "#compdef ondrik\ncompdef _ondrik ondrik");
  EXPECT_EQ(firstLines(fish, 1), "# fish completion for ondrik                               -*- shell-script -*-");
  EXPECT_EQ(firstLines(ps, 1),
            "# powershell completion for ondrik                               -*- shell-script -*-");

  // Who calls back how: descriptions for zsh and fish, none for bash and PowerShell.
  EXPECT_NE(zsh.find(" __complete \"${args[@]}\""), std::string::npos);
  // Fish counts list elements from 1, so this slice passes on everything after the first word.
  EXPECT_NE(fish.find(" __complete $args[2..-1]"), std::string::npos);
  EXPECT_NE(bash.find(" __completeNoDesc "), std::string::npos);
  EXPECT_NE(ps.find("& $Program __completeNoDesc @Rest"), std::string::npos);
  EXPECT_NE(ps.find("Register-ArgumentCompleter -CommandName 'ondrik'"), std::string::npos);
  // Every placeholder of the templates is filled in.
  for (const std::string* s : {&bash, &zsh, &fish, &ps}) {
    // Each name is searched for between its @ signs, so ordinary text such as an ID in a
    // description does not count as a leftover.
    for (const char* placeholder : {"NAME", "ID", "PADDED", "REQUEST"})
      EXPECT_EQ(s->find('@' + std::string(placeholder) + '@'), std::string::npos)
          << placeholder << " left in " << firstLines(*s, 1);
    // Evaluating the command line would run a substitution the user has only typed and not yet
    // submitted. Invoke-Expression is PowerShell's form of the same thing.
    EXPECT_EQ(s->find("eval "), std::string::npos) << "typed words are never evaluated";
    EXPECT_EQ(s->find("Invoke-Expression"), std::string::npos);
  }

  // The bash script carries the tree itself, without hidden commands.
  EXPECT_NE(bash.find("    'ondrik domain list')\n"
                      "        __ondrik_flags='--all --cursor --help -h --limit --output --reveal-secrets "
                      "--server --wide --yes'\n"
                      "        __ondrik_value_flags='--cursor --limit --output --server'\n"),
            std::string::npos)
      << bash;
  // Subcommands are listed by name, whereas the valid arguments checked next keep the order bash,
  // zsh, fish, powershell.
  EXPECT_NE(bash.find("        __ondrik_commands='completion domain help secret whoami'\n"), std::string::npos);
  EXPECT_NE(bash.find("        __ondrik_valid='bash zsh fish powershell'\n"), std::string::npos);
  EXPECT_NE(bash.find("        __ondrik_required='--name'\n"), std::string::npos);
  EXPECT_EQ(bash.find("internal-debug"), std::string::npos);
  EXPECT_NE(bash.find("complete -F __start_ondrik ondrik\n"), std::string::npos);
}

// A dash in the program name becomes an underscore in function names, while the registration keeps
// the real name: my-tool is completed by __start_my_tool in bash and by _my_tool in zsh.
TEST(Scripts, NameWithDashesGivesValidFunctionNames) {
  Command root("my-tool");
  root.run = [](Command&, const Args&) -> Result<void> { return ok(); };
  const std::string bash = bashCompletion(root);
  EXPECT_NE(bash.find("__start_my_tool()"), std::string::npos);
  EXPECT_NE(bash.find("complete -F __start_my_tool my-tool"), std::string::npos);
  EXPECT_NE(zshCompletion(root, Descriptions::Shown).find("compdef _my_tool my-tool"), std::string::npos);
}

}  // namespace
}  // namespace ondrik::cli
