// One of two test files of one executable, written as any GoogleTest file
// is: its file-local names (kHeader, makeArgs, Fixture) are spelled as in
// first_test.cpp, and a fixture's body names the frame's run.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/frame/verb.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/cli/command.h"

namespace ondrik::commands {
namespace {

const std::string kHeader = "second header\n";

cli::Args makeArgs() { return {"a1", "a2"}; }

struct Fixture : ::testing::Test {
  Fixture() {
    auto& group = root.addCommand(std::make_unique<cli::Command>("alert"));
    leaf = &group.addCommand(std::make_unique<cli::Command>("delete"));
  }
  cli::Command root{"ondrik"};
  cli::Command* leaf = nullptr;
  std::istringstream in;
  std::ostringstream out, err;
  std::shared_ptr<Deps> deps = std::make_shared<Deps>(in, out, err, output::FormatText);
};

using SecondFileTest = Fixture;

TEST_F(SecondFileTest, SeesItsOwnNames) {
  const cli::Args args = makeArgs();
  VerbRun run(*leaf, args, deps);
  const commands::VerbRun& same = run;
  EXPECT_EQ(kHeader, "second header\n");
  EXPECT_EQ(same.args(), (cli::Args{"a1", "a2"}));
  EXPECT_EQ(same.path(), "alert delete");
}

}  // namespace
}  // namespace ondrik::commands
