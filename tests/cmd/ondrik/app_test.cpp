#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/frame/frame.h"
#include "internal/platform/cli/completion.h"
#include "tests/testkit/env_map.h"

namespace ondrik {
namespace {

using testkit::mapEnv;

struct RunOut {
  int status;
  std::string out, err;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("ondrik-app-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Runs the tree the program builds for `args`, first handed to `edit`
  // (a fault put into it) and, after the run, to `after`.
  RunOut run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
             const std::function<void(cli::Command&)>& edit = {},
             const std::function<void(cli::Command&)>& after = {}) {
    env.emplace("HOME", home_.string());
    std::ostringstream out, err;
    const auto root = newRootCmdFor(args);
    if (edit) edit(*root);
    int st = runMain(*root, args, mapEnv(env), std::cin, out, err);
    if (after) after(*root);
    return {st, out.str(), err.str()};
  }

  // Writes a configuration file with the given mode.
  void writeConfig(mode_t mode) {
    auto dir = home_ / ".config" / "ondrik";
    std::filesystem::create_directories(dir);
    auto p = dir / "config.json";
    std::ofstream(p) << R"({"default":"a","profiles":{"a":{"server":"https://x","token":"t"}}})";
    ::chmod(p.c_str(), mode);
  }

  std::filesystem::path home_;
};

TEST_F(AppTest, VersionSkipsThePreRun) {
  writeConfig(0644);
  auto r = run({"--version", "--output", "xml"});
  EXPECT_EQ(r.status, 0);
  auto b = buildInfo();
  EXPECT_EQ(r.out, "version=" + b.Version + " commit=" + b.Commit + " date=" + b.Date + "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(AppTest, NoArgumentsPrintsHelpAfterThePreRun) {
  auto r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
  EXPECT_NE(r.out.find("domain"), std::string::npos);

  auto bad = run({"--output", "xml"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "unknown output format \"xml\"; expected text|json|yaml\n");
  EXPECT_EQ(bad.out, "");
}

TEST_F(AppTest, HelpNeedsNoConfiguration) {
  writeConfig(0644);
  auto r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage:"), std::string::npos);
}

TEST_F(AppTest, UnsafeConfigurationStopsTheRunBare) {
  writeConfig(0640);
  auto r = run({"whoami"});
  EXPECT_EQ(r.status, 3);
  // The line names the file and its mode, without the program's prefix.
  EXPECT_EQ(r.err, "profile " + (home_ / ".config" / "ondrik" / "config.json").string() +
                       " has insecure mode 0640; expected 0600\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(AppTest, ParserErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"bogus"}, 2, "unknown command \"bogus\" for \"ondrik\"\n"},
      {{""}, 2, "unknown command \"\" for \"ondrik\"\n"},
      {{"--", "whoami"}, 2, "unknown command \"whoami\" for \"ondrik\"\n"},
      {{"--output", "json", "--", "whoami"}, 2, "unknown command \"whoami\" for \"ondrik\"\n"},
      {{"domain", "list", "--version"}, 2, "unknown flag: --version\n"},
      {{"--nope"}, 2, "unknown flag: --nope\n"},
      {{"--output"}, 2, "flag needs an argument: --output\n"},
      {{"whoami", "-z"}, 2, "unknown shorthand flag: 'z' in -z\n"},
      {{"whoami", "extra"}, 2, "unknown command \"extra\" for \"ondrik whoami\"\n"},
      {{"domain", "list", "--limit=x"}, 1,
       "ondrik: invalid argument \"x\" for \"--limit\" flag: strconv.ParseInt: parsing \"x\": invalid syntax\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// A fault that escapes a command, wherever it is raised, ends the run like
// any other failure: one line under the command's path once the parser has
// found it, status 1, nothing on standard output.
TEST_F(AppTest, AnEscapingExceptionBecomesOneErrorLine) {
  using cli::Command;
  auto throwing = [](auto thrown) {
    return [thrown](Command&, const cli::Args&) -> Result<void> { throw thrown; };
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Command&)> adjust;
    std::string err;
  } cases[] = {
      {"the parser's argument rule", {"whoami"},
       [](Command& root) {
         root.findChild("whoami")->args = [](const Command&, const cli::Args&) -> Result<void> {
           throw std::runtime_error("in the rule");
         };
       },
       "ondrik: internal error: in the rule\n"},
      {"the pre-run", {"whoami"},
       [](Command& root) {
         // The nearest pre-run is the one that runs: the root's, then the throw.
         root.findChild("whoami")->persistentPreRun = [&root](Command& c, const cli::Args& a) -> Result<void> {
           TRY(root.persistentPreRun(c, a));
           throw std::runtime_error("in the pre-run");
         };
       },
       "ondrik: whoami: internal error: in the pre-run\n"},
      {"a run function set by hand", {"whoami"},
       [&](Command& root) { root.findChild("whoami")->run = throwing(std::logic_error("by hand")); },
       "ondrik: whoami: internal error: by hand\n"},
      {"something that is no std::exception", {"whoami"},
       [&](Command& root) { root.findChild("whoami")->run = throwing(7); }, "ondrik: whoami: internal error\n"},
      {"a verb on the frame", {"domain", "boom"},
       [](Command& root) {
         // A verb of the family's, its run the frame's around a throwing
         // body (a verb's body is its command's own: its run is not moved).
         root.findChild("domain")->addCommand(
             commands::runs(commands::newVerb({.use = "boom", .help = "Throw from the body"}),
                            [](commands::VerbRun&) -> Result<void> { throw std::out_of_range("in the verb"); }));
       },
       "ondrik: domain boom: internal error: in the verb\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args, {}, c.adjust);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(AppTest, ArgumentCountComesBeforeConfiguration) {
  writeConfig(0644);
  auto r = run({"completion"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ondrik: accepts 1 arg(s), received 0\n");
}

// No server, no token, no configuration file: each script is the whole
// tree's, and nothing else is written.
TEST_F(AppTest, CompletionWorksWithoutServer) {
  struct Case {
    const char* shell;
    std::string (*script)(cli::Command&);
  } cases[] = {
      {"bash", [](cli::Command& root) { return cli::bashCompletion(root); }},
      {"zsh", [](cli::Command& root) { return cli::zshCompletion(root, cli::Descriptions::Shown); }},
      {"fish", [](cli::Command& root) { return cli::fishCompletion(root, cli::Descriptions::Shown); }},
      {"powershell", [](cli::Command& root) { return cli::powershellCompletion(root, cli::Descriptions::Omitted); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    // The script of the very tree the run executes, root flags and all.
    std::string script;
    auto r = run({"completion", c.shell}, {}, {}, [&](cli::Command& root) { script = c.script(root); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(r.out, script);
  }
}

#ifdef ONDRIK_EXE
// The real executable: exit statuses travel through the process boundary.
TEST(Process, ExitStatusesOfTheBinary) {
  auto status = [](const std::string& args) {
    std::string cmd = std::string(ONDRIK_EXE) + " " + args + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(status("--version"), 0);
  EXPECT_EQ(status("bogus"), 2);
  EXPECT_EQ(status("--output xml"), 2);
}
#endif

}  // namespace
}  // namespace ondrik
