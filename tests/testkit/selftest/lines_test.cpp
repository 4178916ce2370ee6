// The lines the kit derives take each flag's value from its declared kind,
// never from its help: a tree of one verb whose help says nothing of the
// values gets a UUID, a time, the first choice, a file and a canary where
// its declarations say so, and a line for each alternative it declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/flags.h"
#include "internal/platform/cli/command.h"
#include "tests/testkit/lines.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::testkit {
namespace {

using commands::Kind;

// The root owns the verb, and `verb` points into that tree so tests can add flags after it is
// attached. The pointer is good as long as the OneVerb lives. The run function does nothing
// because these tests derive lines without executing them.
struct OneVerb {
  cli::Command root{"ondrik"};
  cli::Command* verb = nullptr;
  OneVerb() {
    auto cmd = std::make_unique<cli::Command>("read", "read it");
    cmd->run = [](cli::Command&, const cli::Args&) -> Result<void> { return ok(); };
    verb = &root.addCommand(std::move(cmd));
  }
};

// Expects a flag and its value as two separate arguments and returns the first match: for {"read",
// "--mode", "slow"}, "--mode" gives "slow". Comparing i + 1 with the size keeps an empty list from
// wrapping around and a flag in last place from reading past the end.
std::string valueAfter(const Line& line, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < line.args.size(); ++i)
    if (line.args[i] == flag) return line.args[i + 1];
  return "<absent>";
}

bool has(const Line& line, const std::string& arg) {
  return std::find(line.args.begin(), line.args.end(), arg) != line.args.end();
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DerivedLines, AFlagsValueComesFromItsKind) {
  OneVerb t;
  auto& f = t.verb->flags();
  commands::addRequiredString(*t.verb, "project", "Project identifier the policy is read for", Kind::Uuid);
  commands::addRequiredString(*t.verb, "since", "lower bound of the window", Kind::Time);
  commands::requiredFlag(*t.verb, commands::addEnumString(f, "mode", "how", {.what = "mode", .values = {"slow", "fast"}}));
  commands::addRequiredString(*t.verb, "document", "what to send", Kind::File);
  // A required flag with no kind gets a value made from its own name, "canary-note", and does not
  // go through the canary callback.
  commands::addRequiredString(*t.verb, "note", "anything at all");
  commands::requiredFlag(*t.verb, f.addInt("count", 0, "how many"));
  // Neither required nor of a special kind, so it stays off the line whatever its name suggests.
  f.addString("passphrase-ish", "", "not required, not a secret");
  // Optional too, yet its kind alone puts it on the line and into `secrets`.
  f.addString("credential", "", "the value itself is secret", Kind::Secret);
  TempDir in, out;
  int n = 0;
  // The callback numbers its calls, so "c1" for --credential shows that no other flag asked for a
  // canary before it.
  const auto lines = deriveLines(t.root, in.path(), out.path(), [&n](std::string_view) { return "c" + std::to_string(++n); });
  ASSERT_EQ(lines.size(), 1u);
  const Line& line = lines[0];
  EXPECT_EQ(valueAfter(line, "--project"), "7d444840-9dc0-11d1-b245-5ffdce74fad2");
  EXPECT_EQ(valueAfter(line, "--since"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(valueAfter(line, "--mode"), "slow");
  EXPECT_EQ(contents(valueAfter(line, "--document")), "{}\n");
  EXPECT_EQ(valueAfter(line, "--note"), "canary-note");
  EXPECT_EQ(valueAfter(line, "--count"), "1");
  EXPECT_FALSE(has(line, "--passphrase-ish"));
  EXPECT_EQ(valueAfter(line, "--credential"), "c1");
  ASSERT_EQ(line.secrets.size(), 1u);
  EXPECT_EQ(line.secrets[0].flag, "credential");
}

TEST(DerivedLines, EachDeclaredAlternativeGetsALineOfItsOwn) {
  OneVerb t;
  auto& f = t.verb->flags();
  auto grant = commands::addEnumString(f, "grant", "grant", {.what = "grant", .values = {"a", "b"}});
  auto secret = f.addString("secret", "", "for a", Kind::Secret);
  auto assertion = f.addString("assertion", "", "for b", Kind::SecretFile);
  // Ties each flag to one value of --grant: choosing "a" brings --secret and leaves out
  // --assertion, and "b" does the reverse.
  t.verb->declareAlternatives({{.flag = secret.name(), .with = grant.name(), .withValue = "a"},
                               {.flag = assertion.name(), .with = grant.name(), .withValue = "b"}});
  f.addString("to", "", "where the result goes", Kind::OutputFile);
  TempDir in, out;
  // Returns the word it is given, so the value on the line shows which flag the canary was asked
  // for.
  const auto lines = deriveLines(t.root, in.path(), out.path(), [](std::string_view w) { return std::string(w); });
  // One line for each of the two alternatives, plus one for the optional output file.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(valueAfter(lines[0], "--grant"), "a");
  EXPECT_EQ(valueAfter(lines[0], "--secret"), "secret");
  EXPECT_FALSE(has(lines[0], "--assertion"));
  EXPECT_FALSE(has(lines[0], "--to"));
  EXPECT_EQ(valueAfter(lines[1], "--grant"), "b");
  EXPECT_FALSE(has(lines[1], "--secret"));
  // For a secret file the argument is a path and the canary is the file's content.
  EXPECT_EQ(contents(valueAfter(lines[1], "--assertion")), "assertion");
  // The optional output file: a line more, the first form writing it.
  EXPECT_EQ(valueAfter(lines[2], "--grant"), "a");
  // The output path is the flag's name under the output directory.
  EXPECT_EQ(valueAfter(lines[2], "--to"), out.path() + "/to");
}

}  // namespace
}  // namespace ondrik::testkit
