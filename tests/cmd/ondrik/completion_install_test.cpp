// The per-user lines of `ondrik completion --help`, run as written in real
// bash, zsh and fish with an empty home: a new session of each shell then
// completes ondrik's commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

#ifdef ONDRIK_EXE

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `cmd` with nothing of this process's environment but the home and
// a PATH that starts with the directory holding `ondrik`; its output.
std::string run(const testkit::TempDir& home, const std::string& cmd) {
  const std::string full = "cd " + shellQuote(home.path()) + " && env -i HOME=" + shellQuote(home.path()) +
                           " PATH=" + shellQuote(home.file("bin")) + ":/usr/bin:/bin " + cmd + " 2>&1";
  std::string out;
  FILE* p = ::popen(full.c_str(), "r");
  if (p == nullptr) return "<popen failed>";
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

struct Section {
  std::string heading;             // "zsh (with ... before compinit runs):"
  std::vector<std::string> lines;  // the commands, as typed
};

// The help's per-user sections, by shell.
std::map<std::string, Section> perUserSections(const std::string& help) {
  std::map<std::string, Section> sections;
  std::istringstream in(help);
  std::string line, shell;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "To load them in every new session, for you alone:") {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside && line.starts_with("    ")) {
      sections[shell].lines.push_back(line.substr(4));
    } else if (inside && line.starts_with("  ")) {
      shell = line.substr(2, line.find_first_of(" :", 2) - 2);
      sections[shell].heading = line.substr(2);
    }
  }
  return sections;
}

bool have(const testkit::TempDir& home, const std::string& program) {
  return run(home, "sh -c " + shellQuote("command -v " + program + " >/dev/null && echo y")) == "y\n";
}

TEST(CompletionInstall, PerUserLinesWorkAsWritten) {
  testkit::TempDir home;
  std::filesystem::create_directory(home.file("bin"));
  std::filesystem::create_symlink(ONDRIK_EXE, home.file("bin/ondrik"));
  const auto sections = perUserSections(run(home, "ondrik completion --help"));
  ASSERT_EQ(sections.size(), 3u) << "bash, zsh and fish";

  // Where each shell's session finds the script, and what it then
  // offers for "ondrik compl".
  const std::string bashSession =
      "source /usr/share/bash-completion/bash_completion; __load_completion ondrik || exit 1; "
      "COMP_WORDS=(ondrik compl); COMP_CWORD=1; COMP_LINE='ondrik compl'; COMP_POINT=12; "
      "$(complete -p ondrik | sed -n 's/.* -F \\([^ ]*\\) .*/\\1/p') ondrik compl ondrik; "
      "printf '%s\\n' \"${COMPREPLY[@]}\"";
  const struct {
    const char* shell;
    std::string runLines;  // the shell running the help's lines
    std::string session;   // a new session asked for the candidates
    std::string want;
    const char* needs;     // a file the shell needs for this, if any
  } cases[] = {
      {"bash", "bash --norc --noprofile", "bash --norc --noprofile -c " + shellQuote(bashSession), "completion\n",
       "/usr/share/bash-completion/bash_completion"},
      {"zsh", "zsh -f", "zsh -i -c " + shellQuote("print -r -- ${_comps[ondrik]}"), "_ondrik\n", nullptr},
      {"fish", "fish --no-config", "fish -c " + shellQuote("complete -C 'ondrik compl'"),
       "completion\tGenerate shell completion scripts\n", nullptr},
  };
  for (const auto& c : cases) {
    if (!have(home, c.shell) || (c.needs != nullptr && !std::filesystem::exists(c.needs))) {
      ADD_FAILURE() << c.shell << " or " << (c.needs ? c.needs : "it") << " is not installed (scripts/setup.sh)";
      continue;
    }
    ASSERT_TRUE(sections.contains(c.shell)) << c.shell;
    const Section& s = sections.at(c.shell);
    std::string script;
    for (const auto& l : s.lines) script += l + "\n";
    const std::string file = home.write(std::string("lines.") + c.shell, script);
    EXPECT_EQ(run(home, c.runLines + " " + shellQuote(file)), "") << c.shell;
    if (std::string(c.shell) == "zsh") {
      // The heading's fpath line, put in ~/.zshrc before compinit.
      const std::string h = s.heading;
      const std::size_t from = h.find("with ") + 5, to = h.find(" in ~/.zshrc before compinit");
      ASSERT_NE(to, std::string::npos) << h;
      home.write(".zshrc", h.substr(from, to - from) + "\nautoload -Uz compinit && compinit\n");
    }
    EXPECT_EQ(run(home, c.session), c.want) << c.shell << ":\n" << script;
  }
}

#endif

}  // namespace
}  // namespace ondrik
