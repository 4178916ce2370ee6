// The completion scripts in real shells: each script is loaded into bash,
// zsh or fish, which then complete command lines by calling the fixture
// program (installed as `ondrik` on their PATH) back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Single quotes stop the shell from expanding anything inside them, so the one character that
// needs care is the quote itself. It closes the string, adds an escaped quote and reopens: a'b
// becomes 'a'\''b'. An empty string becomes '', which still counts as an argument.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The tests share one directory, filled once per suite, and call sh with the drivers and
// completion scripts found there.
class Shells : public ::testing::Test {
 protected:
  // Order matters here: dir_ must be set before sh or write is called, and the symlink must exist
  // before the loop, because sh finds ondrik through PATH in that directory.
  static void SetUpTestSuite() {
    tmp_ = std::make_unique<ondrik::testkit::TempDir>("ondrik-cli-shells");
    dir_ = tmp_->path();
    fs::create_symlink(CLI_TREE_FIXTURE, dir_ / "ondrik");
    for (const char* shell : {"bash", "zsh", "fish"}) {
      const std::string script = (dir_ / (std::string("completion.") + shell)).string();
      ASSERT_EQ(sh("ondrik completion " + std::string(shell) + " > " + shellQuote(script)), "");
    }
    // Stands in for bash's own completion machinery by filling the COMP_ variables and calling the
    // script's entry function. read drops a trailing blank, so an empty word is added for it:
    // "ondrik " gives the words "ondrik" and "" with COMP_CWORD 1, while "ondrik dom" also gives 1
    // but completes "dom". With an empty COMPREPLY, printf still prints one newline, which is why
    // "no candidates" is expected as "\n" and not as "".
    write("drive.bash",
          "source \"$1\"\n"
          "line=$2\n"
          "read -ra COMP_WORDS <<< \"$line\"\n"
          "[[ $line == *' ' ]] && COMP_WORDS+=('')\n"
          "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
          "COMP_LINE=$line; COMP_POINT=${#line}\n"
          "__start_ondrik\n"
          "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    // Calls the completion function as the completion system would, with
    // the system's own helpers replaced by recorders.
    write("drive.zsh",
          "autoload -U compinit && compinit -u -d \"$DIR/zcompdump\"\n"
          "source \"$1\"\n"
          "print -r -- \"registered=${_comps[ondrik]}\"\n"
          "_describe() { [[ $1 == -V ]] && shift; (( ${#${(@P)2}} )) || return 1; print -rl -- \"${(@P)2}\"; }\n"
          "_files() { print -r -- '<files>' }\n"
          "words=(\"${(@z)2}\")\n"
          "[[ $2 == *' ' ]] && words+=('')\n"
          "CURRENT=${#words}\n"
          "_ondrik\n");
    // Types a line and a tab into an interactive zsh on a pseudo-terminal,
    // then prints the edited line.
    write("zpty.zsh",
          "zmodload zsh/zpty\n"
          "rm -f \"$DIR/buffer\"\n"
          "zpty -b z \"HOME=$DIR PS1='%% ' zsh -f -i\"\n"
          "zpty -w z \"autoload -U compinit; compinit -u -d $DIR/zcompdump2; source $1\"\n"
          "zpty -w z \"bindkey '^I' complete-word\"\n"
          "zpty -w z 'show() { print -r -- \"$BUFFER\" > '$DIR'/buffer; }; zle -N show; bindkey \"^G\" show'\n"
          "zpty -n -w z \"$2\"$'\\t'$'\\a'\n"
          "for i in {1..100}; do [[ -s $DIR/buffer ]] && break; sleep 0.1; done\n"
          "cat $DIR/buffer 2>/dev/null\n"
          "zpty -d z\n");
  }

  static void TearDownTestSuite() { tmp_.reset(); }

  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // later sh call reads it.
  static void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
  }

  // Runs a shell command line with the fixture first on PATH; its output.
  static std::string sh(const std::string& cmd) {
    // The DIR and PATH assignments apply to the first command in cmd, not to what follows an && in
    // it. The cd lets drivers be named without a path and makes this directory the one searched
    // for file names.
    const std::string full = "cd " + shellQuote(dir_.string()) + " && DIR=" + shellQuote(dir_.string()) +
                             " PATH=" + shellQuote(dir_.string()) + ":\"$PATH\" " + cmd + " 2>&1";
    std::string out;
    FILE* p = popen(full.c_str(), "r");
    // No case expects this text, so it shows up as a mismatch; in have it reads as a shell that is
    // not installed.
    if (p == nullptr) return "<popen failed>";
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // The exit status is dropped, so callers judge a command by its text; where success matters
    // they append an echo behind &&.
    pclose(p);
    return out;
  }

  static bool have(const char* shell) { return sh(std::string("command -v ") + shell + " >/dev/null && echo y") == "y\n"; }

  static std::string script(const char* shell) { return (dir_ / (std::string("completion.") + shell)).string(); }

  static std::unique_ptr<ondrik::testkit::TempDir> tmp_;
  static fs::path dir_;
};

std::unique_ptr<ondrik::testkit::TempDir> Shells::tmp_;
fs::path Shells::dir_;

struct Case {
  const char* line;
  // The complete output, compared exactly, so an extra candidate or a shell warning fails the case
  // too.
  const char* want;
};

TEST_F(Shells, Bash) {
  if (!have("bash")) GTEST_SKIP() << "bash is not installed";
  const Case cases[] = {
      {"ondrik dom", "domain\n"},
      {"ondrik ", "completion\ndomain\nhelp\nsecret\nwhoami\n"},
      {"ondrik domain ", "create\ndelete\nlist\n"},
      {"ondrik domain list --l", "--limit\n"},
      {"ondrik domain list -", "--all\n--cursor\n--help\n-h\n--limit\n--output\n--reveal-secrets\n--server\n"
                               "--wide\n--yes\n"},
      {"ondrik --server x domain l", "list\n"},        // a flag's value is not a command word
      {"ondrik --output = json domain ", "create\ndelete\nlist\n"},  // bash splits --output=json
      {"ondrik --yes domain l", "list\n"},             // a boolean flag takes no value
      {"ondrik completion ", "bash\nzsh\nfish\npowershell\n"},
      {"ondrik completion z", "zsh\n"},
      {"ondrik completion zsh ", "\n"},
      {"ondrik domain create ", "--name\n"},           // from the program, through __completeNoDesc
      {"ondrik domain delete ", "\n"},
      {"ondrik internal", "\n"},                       // hidden
  };
  for (const auto& c : cases)
    EXPECT_EQ(sh("bash --norc --noprofile drive.bash " + shellQuote(script("bash")) + " " + shellQuote(c.line)),
              c.want)
        << c.line;
}

// fish completes a line itself through complete -C and prints each candidate with a tab and its
// description. The last check lists the files in the suite's directory that begin with "dr", so
// adding another such driver in SetUpTestSuite changes its expected text.
TEST_F(Shells, Fish) {
  if (!have("fish")) GTEST_SKIP() << "fish is not installed";
  const Case cases[] = {
      {"ondrik dom", "domain\tManage Domains\n"},
      {"ondrik domain ", "create\tCreate a Domain\ndelete\tDelete a Domain (requires --yes)\nlist\tList Domains\n"},
      {"ondrik domain list --li", "--limit\tmaximum items per page (server default when zero)\n"},
      {"ondrik --output=json domain l", "list\tList Domains\n"},
      {"ondrik completion ", "bash\nfish\npowershell\nzsh\n"},  // fish sorts them
      {"ondrik domain create ", "--name\tdisplay name\n"},
      {"ondrik domain delete qqq", ""},  // file names: none match here
  };
  // The line is quoted twice: once for fish inside the -c program, then the whole program for the
  // shell that sh starts.
  for (const auto& c : cases)
    EXPECT_EQ(sh("fish --no-config -c " + shellQuote("source " + script("fish") + "; complete -C " + shellQuote(c.line))),
              c.want)
        << c.line;
  // With no candidates and no objection from the program, fish offers file names.
  EXPECT_EQ(sh("fish --no-config -c " + shellQuote("source " + script("fish") + "; complete -C 'ondrik domain delete dr'")),
            "drive.bash\ndrive.zsh\n");
}

TEST_F(Shells, ZshScriptLoadsAndCompletes) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  // zsh -n parses the script without running it, so a syntax error is reported apart from wrong
  // candidates.
  EXPECT_EQ(sh("zsh -n " + shellQuote(script("zsh")) + " && echo ok"), "ok\n");
  // Each output starts with the function registered for ondrik, which needs compinit to run before
  // the script is sourced. The recorders are defined after both, so they replace the real helpers.
  // The _describe recorder returns 1 for an empty array, telling the script that nothing was
  // offered.
  const Case cases[] = {
      {"ondrik dom", "registered=_ondrik\ndomain:Manage Domains\n"},
      {"ondrik domain ",
       "registered=_ondrik\ncreate:Create a Domain\ndelete:Delete a Domain (requires --yes)\nlist:List Domains\n"},
      {"ondrik domain list --li", "registered=_ondrik\n--limit:maximum items per page (server default when zero)\n"},
      {"ondrik completion ", "registered=_ondrik\nbash\nzsh\nfish\npowershell\n"},
      {"ondrik domain delete ", "registered=_ondrik\n<files>\n"},
      {"ondrik 'domain' l", "registered=_ondrik\nlist:List Domains\n"},  // quotes are removed, not evaluated
  };
  for (const auto& c : cases)
    EXPECT_EQ(sh("zsh -f drive.zsh " + shellQuote(script("zsh")) + " " + shellQuote(c.line)), c.want) << c.line;
}

// The driver types the line, a tab and Ctrl-G without a newline, so the line is edited but not
// executed. Ctrl-G runs a widget that saves the buffer to a file, which the driver polls for up to
// 100 × 0.1 s, well inside the 30 s timeout. The file is removed first, so one case cannot read
// the previous one's answer. A unique match ends in a space, hence "domain " before the newline.
TEST_F(Shells, ZshCompletesOnATerminal) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed";
  const Case cases[] = {
      {"ondrik dom", "ondrik domain \n"},
      {"ondrik domain li", "ondrik domain list \n"},
      {"ondrik completion fi", "ondrik completion fish \n"},
      {"ondrik domain list --li", "ondrik domain list --limit \n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sh("timeout 30 zsh -f zpty.zsh " + shellQuote(script("zsh")) + " " + shellQuote(c.line)), c.want)
        << c.line;
}

}  // namespace
