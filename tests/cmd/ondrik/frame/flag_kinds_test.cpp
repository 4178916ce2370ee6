// The frame parses a verb's UUID and time flags by their declared kind before
// the run, with the fault the verb declares, and the run reads the parsed
// values; a read the frame did not parse for is the verb's own fault.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cmd/ondrik/frame/frame.h"

namespace ondrik::commands {
namespace {

// The canonical spelling, lower case with hyphens, to which the other accepted spellings must come
// down.
constexpr const char* kId = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";

// What the run read of its flags.
struct Read {
  // Values are kept as text, so a test compares the form that the parsed value prints.
  std::string domain;
  std::optional<std::string> node;
  std::string from;
  std::optional<std::string> owner;  // parsed by the run, after its own check
};

// ondrik > domain > list with --domain (UUID, required), --node (UUID, empty
// means unset), --from (time) and --owner (UUID the run parses after its
// own check, which --refuse fails).
struct KindsTree {
  // The run's lambda captures this and the Deps are built on the member streams, so a tree has to
  // stay where it was constructed while it is used.
  explicit KindsTree(Verb verb) {
    // Persistent on the root, so that "domain list" inherits it; the refusal of a destructive verb
    // is about this flag.
    root.persistentFlags().addBool("yes", false, "auto-confirm destructive operations");
    auto& family = root.addCommand(newFamilyGroup("domain", "Manage Domains"));
    auto cmd = newVerb(std::move(verb));
    // The order of these declarations matters to the tests: when several flags are bad, the one
    // declared first is reported.
    auto domain = addRequiredString(*cmd, "domain", "owning Domain", Kind::Uuid);
    auto node = emptyMeansUnset(cmd->flags().addString("node", "", "Node filter", Kind::Uuid));
    auto from = cmd->flags().addString("from", "", "lower bound", Kind::Time);
    // Takes --owner out of the parsing before the run, so a bad value goes unnoticed until the run
    // asks for it.
    auto owner = parsedByRun(cmd->flags().addString("owner", "", "owner", Kind::Uuid));
    auto refuse = cmd->flags().addBool("refuse", false, "fail the run's own check");
    family.addCommand(runs(std::move(cmd), [this, domain, node, from, owner, refuse](VerbRun& r) -> Result<void> {
      // Collected in a local and copied to the member at the very end, so a set read means the run
      // went through and not merely that it began.
      Read got{r.uuid(domain).str(), std::nullopt, "", std::nullopt};
      if (auto n = r.optionalUuid(node)) got.node = n->str();
      if (auto t = r.optionalTime(from)) got.from = t->str();
      // Stands before the owner is parsed: with --owner x and --refuse both given, the error must
      // be this refusal and not the bad UUID.
      if (*refuse) return failf("{}: refused by the run", r.path());
      // A bad value leaves the lambda here with the fault the verb declares, before read is set.
      TRY_ASSIGN(ownerId, r.parseOptionalUuid(owner));
      if (ownerId) got.owner = ownerId->str();
      read = got;
      return ok();
    }));
    root.setContext(WithDeps(Context::background(), std::make_shared<Deps>(in, out, err, output::FormatText)));
  }

  cli::Command root{"ondrik"};
  std::optional<Read> read;
  std::istringstream in;
  std::ostringstream out, err;
};

TEST(FlagKinds, TheFrameRefusesBeforeTheRunWithTheDeclaredFault) {
  // The value has a date and no time of day, so after "2026-06-19" nothing is left where the
  // layout wants a "T"; hence the empty string in the message.
  const std::string kTimeError =
      "domain list: --from must be an RFC3339 timestamp: parsing time \"2026-06-19\" as "
      "\"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\"";
  struct Case {
    const char* name;
    // Decides how a bad UUID is worded: Plain gives "--domain: invalid UUID length: 3",
    // InputValidation puts the command path and "must be a valid UUID" around it and makes it an
    // input-validation error. A bad time is one under either fault.
    Fault fault;
    bool destructive;
    cli::Args argv;
    std::string err;  // empty: the run is reached
    bool input;       // an input-validation error
  };
  // The number in a message is the length of the value given: 3 for "abc", 1 for "x", 0 for an
  // empty one. In the row on order all three flags are bad and --from comes first on the command
  // line, yet --domain is reported because it was declared first. In the last row the missing
  // --yes is reported ahead of the bad UUID.
  const Case cases[] = {
      {"plain", Fault::Plain, false, {"--domain", "abc"}, "--domain: invalid UUID length: 3", false},
      {"input validation",
       Fault::InputValidation,
       false,
       {"--domain", "abc"},
       "domain list: --domain must be a valid UUID: invalid UUID length: 3",
       true},
      {"given empty", Fault::Plain, false, {"--domain="}, "--domain: invalid UUID length: 0", false},
      {"empty means unset only where declared", Fault::Plain, false, {"--domain", kId, "--node="}, "", false},
      {"a non-empty optional one", Fault::Plain, false, {"--domain", kId, "--node", "x"},
       "--node: invalid UUID length: 1", false},
      {"a time, whatever the verb's fault", Fault::Plain, false, {"--domain", kId, "--from", "2026-06-19"},
       kTimeError, true},
      {"in the order declared", Fault::Plain, false, {"--from", "2026-06-19", "--node", "x", "--domain", "y"},
       "--domain: invalid UUID length: 1", false},
      {"left to the run", Fault::Plain, false, {"--domain", kId, "--owner", "x", "--refuse"},
       "domain list: refused by the run", false},
      {"parsed by the run", Fault::Plain, false, {"--domain", kId, "--owner", "x"}, "--owner: invalid UUID length: 1",
       false},
      {"parsed by the run, with the verb's fault",
       Fault::InputValidation,
       false,
       {"--domain", kId, "--owner", "x"},
       "domain list: --owner must be a valid UUID: invalid UUID length: 1",
       true},
      {"the --yes refusal first",
       Fault::Plain,
       true,
       {"--domain", "abc"},
       "domain list: refusing without --yes (destructive operation)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tree is built for each row, because the verb's fault and destructiveness are fixed at
    // declaration and no flag value may carry over.
    KindsTree tree({.use = "list",
                    .destructive = c.destructive ? std::optional<Destructive>(Destructive{}) : std::nullopt,
                    .flagFault = c.fault});
    cli::Args argv{"domain", "list"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto res = tree.root.execute(argv);
    // Just the row with an empty --node succeeds: the flag is declared with emptyMeansUnset,
    // whereas an empty --domain is refused.
    if (c.err.empty()) {
      ASSERT_TRUE(res.has_value()) << res.error().text();
      ASSERT_TRUE(tree.read.has_value());
      continue;
    }
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().text(), c.err);
    EXPECT_EQ(is(res.error(), ErrInputValidation), c.input);
    // Holds for the rows that fail inside the run as well, since those return before read is
    // assigned.
    EXPECT_FALSE(tree.read.has_value());
  }
}

TEST(FlagKinds, TheRunReadsTheParsedValues) {
  KindsTree tree({.use = "list"});
  // Three other spellings of one UUID are given: braces with upper case, the urn:uuid: prefix, and
  // 32 digits without hyphens. All must read back as the canonical text.
  ASSERT_TRUE(tree.root
                  .execute({"domain", "list", "--domain", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}", "--node",
                            "urn:uuid:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b", "--from", "2026-06-19T10:00:00+02:00",
                            "--owner", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"})
                  .has_value());
  ASSERT_TRUE(tree.read.has_value());
  EXPECT_EQ(tree.read->domain, kId);
  EXPECT_EQ(tree.read->node, std::optional<std::string>(kId));
  EXPECT_EQ(tree.read->from, "2026-06-19T10:00:00+02:00");  // in the offset typed
  EXPECT_EQ(tree.read->owner, std::optional<std::string>(kId));

  // A second tree, so that no value from the first command line can pass for a default. It gives
  // the required flag alone; the optional ones must read as unset and not fail as empty UUIDs.
  KindsTree unset({.use = "list"});
  ASSERT_TRUE(unset.root.execute({"domain", "list", "--domain", kId}).has_value());
  ASSERT_TRUE(unset.read.has_value());
  EXPECT_EQ(unset.read->node, std::nullopt);
  EXPECT_EQ(unset.read->from, "");
  EXPECT_EQ(unset.read->owner, std::nullopt);
}

// A run that reads a flag as a UUID the frame did not parse as one throws,
// which the program's guard reports as "<path>: internal error: <what>".
TEST(FlagKinds, ReadingAFlagTheFrameDidNotParseIsTheVerbsFault) {
  struct Case {
    const char* name;
    Kind kind;
    bool byRun;
    int read;  // 0: uuid, 1: optionalUuid, 2: parseUuid
    cli::Args argv;
    const char* what;  // null: no fault
  };
  // A read has to match the declaration. uuid and optionalUuid need a UUID flag parsed before the
  // run, parseUuid needs a UUID flag marked parsedByRun, and a mismatch throws even if the value
  // is a valid UUID. Absence is a fault for uuid, but for optionalUuid it is simply nullopt.
  const Case cases[] = {
      {"declared as text", Kind::Text, false, 0, {"--target", kId},
       "--target is read as a UUID, but is not declared as one the frame parses"},
      {"declared as text, read as optional", Kind::Text, false, 1, {},
       "--target is read as a UUID, but is not declared as one the frame parses"},
      {"left to the run", Kind::Uuid, true, 0, {"--target", kId},
       "--target is read as a UUID, but is not declared as one the frame parses"},
      {"not given", Kind::Uuid, false, 0, {}, "--target is read as a UUID, but was not given"},
      {"not given, read as optional", Kind::Uuid, false, 1, {}, nullptr},
      {"parsed by the frame, parsed again by the run", Kind::Uuid, false, 2, {"--target", kId},
       "--target is parsed by the run, but is not declared as a UUID it parses"},
      {"declared as text, parsed by the run", Kind::Text, true, 2, {"--target", kId},
       "--target is parsed by the run, but is not declared as a UUID it parses"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Command root("ondrik");
    auto& family = root.addCommand(newFamilyGroup("domain", "Manage Domains"));
    auto cmd = newVerb({.use = "get"});
    auto target = cmd->flags().addString("target", "", "target", c.kind);
    // The returned handle is not needed: the mark applies to the flag itself, so the target
    // captured below is affected too.
    if (c.byRun) parsedByRun(target);
    const int read = c.read;
    family.addCommand(runs(std::move(cmd), [target, read](VerbRun& r) -> Result<void> {
      if (read == 1) {
        // Compared only where the flag is declared as a UUID and not given; for the text flag the
        // call throws before there is a value.
        EXPECT_EQ(r.optionalUuid(target), std::nullopt);
      } else if (read == 2) {
        (void)r.parseUuid(target);
      } else {
        (void)r.uuid(target);
      }
      return ok();
    }));
    std::istringstream in;
    std::ostringstream out, err;
    root.setContext(WithDeps(Context::background(), std::make_shared<Deps>(in, out, err, output::FormatText)));
    cli::Args argv{"domain", "get"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    if (c.what == nullptr) {
      // An optional read of an absent flag is the one row without a fault, so the command has to
      // succeed.
      EXPECT_TRUE(root.execute(argv).has_value());
      continue;
    }
    try {
      (void)root.execute(argv);
      // Reached only if execute returns, which means that the wrong read went unnoticed. The
      // exception has to pass through execute to be caught below.
      ADD_FAILURE() << "no fault";
    } catch (const std::logic_error& e) {
      // Only a std::logic_error is accepted here; an exception of another type would leave the
      // test body and fail the test.
      EXPECT_STREQ(e.what(), c.what);
    }
  }
}

}  // namespace
}  // namespace ondrik::commands
