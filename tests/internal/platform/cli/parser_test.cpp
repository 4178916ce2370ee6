// Execution of the command tree: which command runs, in which order the
// checks happen, the parser's texts, flag kinds, shadowing and groups.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/internal/platform/cli/fixture/tree.h"

namespace ondrik::cli {
namespace {

using testing::buildTree;
using testing::DeclaredFlags;
using testing::Recorder;

// Runs command lines through the fixture's tree and checks which command ran, with which arguments
// and flag values, or which error came back. Exec does the whole run in its constructor and then
// holds the tree, both streams, the result and the recorder for the assertions. The recorder
// collects events from the pre-run and run functions, so their order can be compared as a plain
// list. Tests that need to replace a hook or a context build the tree themselves and change it
// before calling execute().
struct Exec {
  // Must stay declared before root: members are initialized in this order, and root's initializer
  // already uses the recorder.
  Recorder rec;
  std::unique_ptr<Command> root;
  std::ostringstream out, err;
  Result<void> result;

  // The streams are set before execute(), so everything the run prints lands in out and err.
  explicit Exec(const Args& argv) : root(buildTree(rec)) {
    root->setOut(out);
    root->setErr(err);
    result = root->execute(argv);
  }
  // Gives success a text of its own, so a table can hold the expected outcome of either kind in
  // one column.
  std::string error() const { return result.has_value() ? std::string("<ok>") : result.error().text(); }
};

// The shorthand texts quote what is left of the word at the failing letter: -hz accepts h and
// complains about -z, while -zw fails at once and quotes -zw. 99999999999 is well formed but too
// large for the 32-bit --limit. "domain create" alone breaks two rules, a required flag and a
// group needing one of mesh or pool; the required flag is reported, and the group only once --name
// is given.
TEST(Execute, ReportsParserErrorsWithTheirTexts) {
  const struct {
    Args argv;
    const char* err;
  } cases[] = {
      {{"bogus"}, "unknown command \"bogus\" for \"ondrik\""},
      {{"--server", "s", "bogus", "list"}, "unknown command \"bogus\" for \"ondrik\""},
      {{"whoami", "extra"}, "unknown command \"extra\" for \"ondrik whoami\""},
      {{"domain", "list", "--bogus"}, "unknown flag: --bogus"},
      {{"domain", "list", "--bogus=1"}, "unknown flag: --bogus"},
      {{"domain", "list", "--version"}, "unknown flag: --version"},
      {{"domain", "list", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"domain", "list", "-hz"}, "unknown shorthand flag: 'z' in -z"},
      {{"domain", "list", "-zw"}, "unknown shorthand flag: 'z' in -zw"},
      {{"domain", "list", "--limit"}, "flag needs an argument: --limit"},
      {{"domain", "list", "--limit", "x"},
       "invalid argument \"x\" for \"--limit\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {{"domain", "list", "--limit=99999999999"},
       "invalid argument \"99999999999\" for \"--limit\" flag: strconv.ParseInt: parsing \"99999999999\": "
       "value out of range"},
      {{"domain", "list", "-h=maybe"},
       "invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"--yes=maybe", "whoami"},
       "invalid argument \"maybe\" for \"--yes\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      {{"domain", "create", "--timeout", "1d"},
       "invalid argument \"1d\" for \"--timeout\" flag: time: unknown unit \"d\" in duration \"1d\""},
      {{"domain", "create", "--timeout=10"},
       "invalid argument \"10\" for \"--timeout\" flag: time: missing unit in duration \"10\""},
      {{"domain", "create", "--ratio", "half"},
       "invalid argument \"half\" for \"--ratio\" flag: strconv.ParseFloat: parsing \"half\": invalid syntax"},
      {{"domain", "create", "--size", "1e3"},
       "invalid argument \"1e3\" for \"--size\" flag: strconv.ParseInt: parsing \"1e3\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"domain", "delete"}, "accepts 1 arg(s), received 0"},
      {{"domain", "delete", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"domain", "list", "--all", "--cursor", "c"},
       "if any flags in the group [all cursor] are set none of the others can be; [all cursor] were all set"},
      {{"domain", "create"}, "required flag(s) \"name\" not set"},
      {{"domain", "create", "--name", "n"}, "at least one of the flags in the group [mesh pool] is required"},
  };
  for (const auto& c : cases) {
    Exec r(c.argv);
    EXPECT_EQ(r.error(), c.err) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(r.out.str(), "") << "errors are returned, not printed";
    EXPECT_EQ(r.err.str(), "");
  }
}

TEST(Execute, CustomArgumentRule) {
  Command custom("y");
  // The rule takes the place of a built-in count check. The empty test comes first because a[0]
  // may not be read without an argument.
  custom.args = [](const Command&, const Args& a) -> Result<void> {
    if (!a.empty() && a[0] == "bad") return failf("custom rule rejects {}", a[0]);
    return ok();
  };
  custom.run = [](Command&, const Args&) -> Result<void> { return ok(); };
  // The command has no parent, so it is executed as a root itself.
  EXPECT_EQ(custom.execute({"bad"}).error().text(), "custom rule rejects bad");
  EXPECT_TRUE(custom.execute({"good"}).has_value());
}

// The cases with several faults show which check comes first, as only one error is returned. Flags
// are parsed, then help is honored, then arguments are counted, then the pre-run runs, then
// required flags are checked, and last comes the run. "--output xml domain delete" has a bad
// format and a missing argument: the count error wins and no event is recorded. "domain create
// --output=xml" also lacks --name, but there the pre-run's error wins.
TEST(Execute, OrderOfChecks) {
  const struct {
    const char* name;
    Args argv;
    // The exact list in order; an empty one means that neither pre-run nor run was reached. The
    // root's entries end in a blank, as its path below the root is empty.
    std::vector<std::string> events;
    const char* err;  // "<ok>" on success
    bool help;        // help printed
  } cases[] = {
      {"argument count before the pre-run", {"--output", "xml", "domain", "delete"}, {},
       "accepts 1 arg(s), received 0", false},
      {"leaf without args before the pre-run", {"--output", "xml", "whoami", "x"}, {},
       "unknown command \"x\" for \"ondrik whoami\"", false},
      {"pre-run before required flags", {"domain", "create", "--output=xml"}, {"prerun domain create"},
       "unknown output format \"xml\"; expected text|json|yaml", false},
      {"required flags after the pre-run", {"domain", "create"}, {"prerun domain create"},
       "required flag(s) \"name\" not set", false},
      {"help skips everything", {"--output", "xml", "domain", "create", "--help"}, {}, "<ok>", true},
      {"-h as well", {"domain", "delete", "-h"}, {}, "<ok>", true},
      {"flag errors come before help", {"domain", "list", "--bogus", "--help"}, {}, "unknown flag: --bogus", false},
      {"group without run prints help", {"--output", "xml", "domain"}, {}, "<ok>", true},
      {"group ignores extra words", {"domain", "bogus"}, {}, "<ok>", true},
      {"root runs after its pre-run", {}, {"prerun ", "run "}, "<ok>", false},
      {"leaf runs after the pre-run", {"domain", "delete", "x1"}, {"prerun domain delete", "run domain delete"},
       "<ok>", false},
      {"pre-run error stops the root", {"--output", "xml"}, {"prerun "},
       "unknown output format \"xml\"; expected text|json|yaml", false},
  };
  for (const auto& c : cases) {
    Exec r(c.argv);
    EXPECT_EQ(r.error(), c.err) << c.name;
    EXPECT_EQ(r.rec.events, c.events) << c.name;
    // Help is recognized by its usage heading alone, so these cases don't depend on the rest of
    // the layout.
    EXPECT_EQ(r.out.str().find("Usage:") != std::string::npos, c.help) << c.name << "\n" << r.out.str();
  }
}

// Covers the ways to write a flag and where it may stand. A value may begin with a dash when it
// follows --limit as a separate word, and 0x10 is read as hexadecimal 16. In "domain --limit 3
// list" the flag belongs to the leaf yet stands before its name, and 3 must not be mistaken for a
// command word. -h=false counts as help not requested, so the command runs.
TEST(Execute, FlagForms) {
  const struct {
    Args argv;
    int limit;
    bool all, wide;
    Args positionals;
  } cases[] = {
      {{"domain", "list", "--limit", "5"}, 5, false, false, {}},
      {{"domain", "list", "--limit=5"}, 5, false, false, {}},
      {{"domain", "list", "--limit", "-5"}, -5, false, false, {}},
      {{"domain", "list", "--limit=0x10"}, 16, false, false, {}},
      {{"domain", "list", "--all", "--wide"}, 0, true, true, {}},
      {{"domain", "list", "--all=false", "--wide=true"}, 0, false, true, {}},
      {{"domain", "list", "-h=false", "--limit", "7"}, 7, false, false, {}},
      {{"--server", "s", "domain", "list", "--all"}, 0, true, false, {}},
      {{"domain", "--limit", "3", "list"}, 3, false, false, {}},
  };
  for (const auto& c : cases) {
    Exec r(c.argv);
    // Stops the test here on an error, because the recorded command is dereferenced next.
    ASSERT_EQ(r.error(), "<ok>") << ::testing::PrintToString(c.argv);
    const DeclaredFlags& f = r.rec.flags;
    EXPECT_EQ(r.rec.ran->commandPathBelowRoot(), "domain list") << ::testing::PrintToString(c.argv);
    // The first star follows the recorded pointer to the flag, the second reads its value.
    EXPECT_EQ(**f.limit, c.limit) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(**f.all, c.all) << ::testing::PrintToString(c.argv);
    EXPECT_EQ(**f.wide, c.wide) << ::testing::PrintToString(c.argv);
    // Zero in the table doubles as "not given", which holds as long as no case passes --limit 0.
    EXPECT_EQ(f.limit->given(), c.limit != 0) << ::testing::PrintToString(c.argv);
  }
}

// A double dash ends the flags and is not passed on, so -x after it arrives as an argument, and a
// lone dash is an ordinary argument. --yes takes no value from the next word, which leaves id1 as
// the positional.
TEST(Execute, PositionalsAndDoubleDash) {
  const struct {
    Args argv;
    Args positionals;
  } cases[] = {
      {{"domain", "delete", "id1"}, {"id1"}},
      {{"domain", "delete", "--yes", "id1"}, {"id1"}},
      {{"--server", "s", "domain", "delete", "id1", "--yes"}, {"id1"}},
      {{"domain", "delete", "--", "-x"}, {"-x"}},
      {{"domain", "delete", "-"}, {"-"}},
      {{"domain", "delete", "--", "list"}, {"list"}},
      {{"domain", "delete", "list"}, {"list"}},  // the first word below a leaf is an argument
  };
  for (const auto& c : cases) {
    Exec r(c.argv);
    ASSERT_EQ(r.error(), "<ok>") << ::testing::PrintToString(c.argv);
    EXPECT_EQ(r.rec.ran->commandPathBelowRoot(), "domain delete");
    EXPECT_EQ(r.rec.args, c.positionals) << ::testing::PrintToString(c.argv);
  }
}

TEST(Execute, TypedValuesAndChanged) {
  Exec r({"domain", "create", "--name", "", "--tags", "a,b", "--tags", "c", "--label", "x=1,2", "--label", "y",
         "--timeout", "1h30m", "--ratio", "0.25", "--size", "9000000000", "--mesh", "10.0.0.0/8",
         "--server=https://k"});
  ASSERT_EQ(r.error(), "<ok>");
  // Refers to a command in the tree that r owns, so it is usable only while r exists.
  Command& c = *r.rec.ran;
  EXPECT_EQ(c.getString("name").value(), "");
  EXPECT_TRUE(c.changed("name")) << "an empty value counts as given";
  const DeclaredFlags& f = r.rec.flags;
  // Repeated --tags add up and each value is split at commas, so "a,b" and then "c" give three
  // entries. --label is repeatable too but keeps each value whole, leaving the comma in "x=1,2"
  // alone.
  EXPECT_EQ(**f.tags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(**f.label, (std::vector<std::string>{"x=1,2", "y"}));
  EXPECT_EQ(**f.timeout, std::chrono::minutes(90));
  EXPECT_DOUBLE_EQ(**f.ratio, 0.25);
  // Larger than a 32-bit integer can hold, so this also shows that --size is stored in a wider
  // type than --limit.
  EXPECT_EQ(**f.size, 9000000000);
  EXPECT_TRUE(f.tags->given() && f.label->given() && f.timeout->given() && f.ratio->given() && f.size->given());
  EXPECT_EQ(c.getString("server").value(), "https://k");
  EXPECT_TRUE(c.changed("server")) << "inherited flags report Changed too";
  EXPECT_FALSE(c.changed("output"));
  EXPECT_EQ(c.getString("output").value(), "text");
  EXPECT_FALSE(c.changed("pool"));
  // Asking whether an unknown flag changed is simply false, whereas reading its value, as below,
  // is an error.
  EXPECT_FALSE(c.changed("no-such-flag"));

  EXPECT_EQ(c.getBool("nope").error().text(), "flag accessed but not defined: nope");
  // A getter doesn't convert: the flag exists, but its declared type has to match the one asked
  // for.
  EXPECT_EQ(c.getBool("name").error().text(), "trying to get bool value of flag of type string");
  EXPECT_EQ(c.getString("tags").error().text(), "trying to get string value of flag of type stringSlice");
}

// --name and --pool are given only to satisfy the required flag and the mesh or pool group;
// without them the run would not be reached.
TEST(Execute, DefaultsStayWhenNotGiven) {
  Exec r({"domain", "create", "--name", "n", "--pool", "p"});
  ASSERT_EQ(r.error(), "<ok>");
  Command& c = *r.rec.ran;
  const DeclaredFlags& f = r.rec.flags;
  // The default entry is there only while the flag is absent: in the test above, the given values
  // replace it instead of being added to it.
  EXPECT_EQ(**f.tags, (std::vector<std::string>{"default"}));
  EXPECT_EQ(**f.timeout, std::chrono::seconds(30));
  EXPECT_EQ(**f.size, 0);
  EXPECT_FALSE(c.changed("tags"));
  EXPECT_FALSE(f.tags->given());
}

// "secret list" declares a --reveal-secrets of its own beside the root's. A lookup by name from
// the leaf must find the leaf's flag, and setting that one must not mark the root's as changed, or
// code reading the root flag would see a request nobody made.
TEST(Execute, LocalFlagShadowsInheritedOne) {
  Exec local({"secret", "list", "--reveal-secrets"});
  ASSERT_EQ(local.error(), "<ok>");
  Command& c = *local.rec.ran;
  EXPECT_TRUE(c.getBool("reveal-secrets").value());
  EXPECT_TRUE(c.flags().lookup("reveal-secrets")->boolValue());
  EXPECT_FALSE(c.root().persistentFlags().lookup("reveal-secrets")->changed()) << "the root flag is untouched";

  // whoami has no flag of that name, so the same lookup falls through to the root's.
  Exec root({"--reveal-secrets", "whoami"});
  ASSERT_EQ(root.error(), "<ok>");
  EXPECT_TRUE(root.rec.ran->getBool("reveal-secrets").value());
  EXPECT_TRUE(root.rec.ran->changed("reveal-secrets"));

  // Given before the command word, the name still means the leaf's own flag.
  Exec before({"--reveal-secrets", "secret", "list"});
  ASSERT_EQ(before.error(), "<ok>");
  EXPECT_TRUE(before.rec.ran->flags().lookup("reveal-secrets")->changed());
  EXPECT_FALSE(before.rec.ran->root().persistentFlags().lookup("reveal-secrets")->changed());
}

TEST(Execute, ContextAndStreamsReachTheExecutedCommand) {
  Recorder rec;
  auto root = buildTree(rec);
  std::ostringstream out;
  root->setOut(out);
  // The addresses serve as keys, not the values, which are both 0. Two separate objects are needed
  // to keep the entries apart.
  static const int rootKey = 0, preRunKey = 0;
  Context base = Context::background().withValue(&rootKey, std::make_shared<int>(1));
  root->setContext(base);
  // Replaces the fixture's pre-run. It extends the context the command already has, so the value
  // set on the root is still visible next to the new one.
  root->persistentPreRun = [](Command& c, const Args&) -> Result<void> {
    c.setContext(c.context().withValue(&preRunKey, std::make_shared<int>(2)));
    return ok();
  };
  Command* whoami = root->findChild("whoami");
  bool sawBoth = false;
  whoami->run = [&](Command& c, const Args&) -> Result<void> {
    sawBoth = c.context().value(&rootKey) != nullptr && c.context().value(&preRunKey) != nullptr;
    // No stream was set on whoami itself; the text has to arrive in the one given to the root.
    c.out() << "hello";
    return ok();
  };
  ASSERT_TRUE(root->execute({"whoami"}).has_value());
  EXPECT_TRUE(sawBoth);
  EXPECT_EQ(out.str(), "hello");
  EXPECT_EQ(root->context().value(&preRunKey), nullptr) << "the pre-run changes the executed command's context";
}

// Pre-runs don't accumulate up the tree: the root's would have recorded "prerun domain delete",
// and the expected list has only the entry from the domain's own hook.
TEST(Execute, NearestPersistentPreRunWins) {
  Recorder rec;
  auto root = buildTree(rec);
  Command* domain = root->findChild("domain");
  domain->persistentPreRun = [&](Command& c, const Args&) -> Result<void> {
    rec.events.push_back("domain prerun " + c.commandPathBelowRoot());
    return ok();
  };
  ASSERT_TRUE(root->execute({"domain", "delete", "x"}).has_value());
  EXPECT_EQ(rec.events, (std::vector<std::string>{"domain prerun domain delete", "run domain delete"}));
}

TEST(Execute, Paths) {
  Recorder rec;
  auto root = buildTree(rec);
  Command* list = root->findChild("domain")->findChild("list");
  EXPECT_EQ(list->commandPath(), "ondrik domain list");
  EXPECT_EQ(list->commandPathBelowRoot(), "domain list");
  EXPECT_EQ(root->commandPathBelowRoot(), "");
  // Compared by address: climbing from a grandchild must end at the very object that was built,
  // not at an equal one.
  EXPECT_EQ(&list->root(), root.get());
  EXPECT_EQ(root->findChild("domain")->findChild("delete")->name(), "delete");
}

}  // namespace
}  // namespace ondrik::cli
