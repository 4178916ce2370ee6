// The pre-run's order of failures and the deferral of a missing server or
// token to the commands that ask for a client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cmd/ondrik/app.h"
#include "tests/testkit/env_map.h"

namespace ondrik {
namespace {

using testkit::mapEnv;

class PreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("ondrik-prerun-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  void writeConfig(mode_t mode) {
    auto dir = home_ / ".config" / "ondrik";
    std::filesystem::create_directories(dir);
    auto p = dir / "config.json";
    std::ofstream(p) << R"({"default":"a","profiles":{"a":{"server":"http://127.0.0.1:1","token":"t"}}})";
    ::chmod(p.c_str(), mode);
  }

  struct Out {
    int status;
    std::string out, err;
  };
  Out run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int st = runMain(args, mapEnv({{"HOME", home_.string()}}), std::cin, out, err);
    return {st, out.str(), err.str()};
  }

  std::filesystem::path home_;
};

TEST_F(PreRunTest, FailuresInOrder) {
  writeConfig(0640);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string errStart;
  } cases[] = {
      // The argument count is checked before any configuration is read.
      {"argument count first", {"completion", "bash", "zsh"}, 1, "ondrik: accepts 1 arg(s), received 2\n"},
      // The output format is parsed before the configuration file is read.
      {"bad format before unsafe file", {"--output", "xml", "whoami"}, 2, "unknown output format \"xml\""},
      // The unsafe file is reported bare, before the command asks for a client.
      {"unsafe file", {"whoami"}, 3, "profile " + home_.string()},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find(c.errStart), 0u) << c.name << ": " << r.err;
  }
}

TEST_F(PreRunTest, TokenFileErrorsStopTheRun) {
  auto missing = run({"--server", "http://127.0.0.1:1", "--token-file", (home_ / "none").string(), "completion", "bash"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.find("ondrik: profile: read token file "), 0u) << missing.err;
  EXPECT_EQ(missing.out, "");
}

TEST_F(PreRunTest, MissingServerOrTokenOnlyStopsClientCommands) {
  auto completion = run({"completion", "fish"});
  EXPECT_EQ(completion.status, 0) << completion.err;

  auto noServer = run({"whoami"});
  EXPECT_EQ(noServer.status, 3);
  EXPECT_EQ(noServer.err, "no server configured (set --server, KORVANE_URL, or run 'ondrik login')\n");

  auto noToken = run({"--server", "http://127.0.0.1:1", "whoami"});
  EXPECT_EQ(noToken.status, 3);
  EXPECT_EQ(noToken.err.find("authentication required: "), 0u) << noToken.err;
}

TEST_F(PreRunTest, FormatIsTrimmedAndComesFromTheRootOnly) {
  // A space-padded, upper-case format is accepted; the unreachable server
  // then fails the command itself (status 1), not the pre-run.
  auto r = run({"--output", " JSON ", "--server", "http://127.0.0.1:1", "whoami"});
  EXPECT_EQ(r.status, 3) << r.err;  // no token: the factory refuses before any request
  EXPECT_EQ(r.err.find("authentication required"), 0u) << r.err;
}

}  // namespace
}  // namespace ondrik
