// The frame's local checks: UUID flags and arguments, enumerated flags, the
// --yes guard, sparse updates, transport wrapping and the run's wiring.
#include <gtest/gtest.h>

#include "cmd/ondrik/frame/frame.h"
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::RunFixture;

// The form that each accepted spelling below must turn into: lower case, hyphenated, with no
// braces and no urn prefix.
constexpr const char* kCanonical = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";

// Upper case, braces, a urn prefix in either case and the form without hyphens are all spellings
// of one UUID. Comparing str() with the canonical text shows that the spelling is not carried on
// past the parse.
TEST(UuidInput, AcceptedFormsAreSentCanonical) {
  const char* forms[] = {
      "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
      "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B",
      "{0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b}",
      "urn:uuid:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
      "URN:UUID:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B",
      "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B",
  };
  for (const char* form : forms) {
    auto id = parseUuidFlag("domain", form);
    // The text streamed after an assertion is evaluated only when the assertion fails, so error()
    // is not touched on a result that holds a value.
    ASSERT_TRUE(id.has_value()) << form << ": " << id.error().text();
    EXPECT_EQ(id->str(), kCanonical) << form;
  }
}

// Both parsers share their wording and differ in the prefix: a flag is named as "--domain", a
// positional argument by its bare placeholder "id".
TEST(UuidInput, ErrorsCarryTheFlagOrPlaceholderName) {
  struct Case {
    const char* input;
    const char* flagError;
    const char* argError;
  };
  // The length decides which complaint is given. "abc" and the empty string match no accepted
  // length; the urx text has the 45 characters of the urn form, so its prefix is what gets blamed;
  // the last two have the usual 36 and fail on a wrong separator and on a non-hex digit.
  const Case cases[] = {
      {"abc", "--domain: invalid UUID length: 3", "id: invalid UUID length: 3"},
      {"", "--domain: invalid UUID length: 0", "id: invalid UUID length: 0"},
      {"urx:uuid:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b", "--domain: invalid urn prefix: \"urx:uuid:\"",
       "id: invalid urn prefix: \"urx:uuid:\""},
      {"0190a5b2x3c4d-7e8f-9a0b-1c2d3e4f5a6b", "--domain: invalid UUID format", "id: invalid UUID format"},
      {"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6g", "--domain: invalid UUID format", "id: invalid UUID format"},
  };
  for (const auto& c : cases) {
    auto flag = parseUuidFlag("domain", c.input);
    ASSERT_FALSE(flag.has_value()) << c.input;
    EXPECT_EQ(flag.error().text(), c.flagError);
    // A malformed UUID in a flag is a plain error here, not one of the input-validation kind.
    EXPECT_FALSE(is(flag.error(), ErrInputValidation));
    auto arg = parseUuidArg("id", c.input);
    ASSERT_FALSE(arg.has_value()) << c.input;
    EXPECT_EQ(arg.error().text(), c.argError);
  }
}

// The flags' forms are the frame's parse by kind (flag_kinds_test.cpp).
TEST(UuidInput, RunForms) {
  RunFixture fx;
  fx.args = {"nope"};
  auto r = fx.run();
  // The run's own form takes the position of the argument and the name to use in the message;
  // "nope" has four characters, hence the length 4.
  EXPECT_EQ(r.uuidArg(0, "id").error().text(), "id: invalid UUID length: 4");
}

TEST(EnumFlag, NormalisedAndExactMatching) {
  // With no match named, input is trimmed and lower-cased before it is compared, as the cases on
  // this spec show. The exact spec below holds the same values and refuses both "Node" and "
  // node".
  const EnumSpec kinds{"bootstrap token kind", {"node", "bridge"}};
  const EnumSpec exact{"bootstrap token kind", {"node", "bridge"}, EnumMatch::Exact};
  struct Case {
    const EnumSpec* spec;
    const char* input;
    const char* want;  // null: rejected
  };
  // Trimming and lower-casing follow Unicode rather than ASCII alone, and they repair nothing
  // else: a stray byte after the word, a blank inside it and an empty value are each refused.
  const Case cases[] = {
      {&kinds, "node", "node"},
      {&kinds, "  BRIDGE\t", "bridge"},
      {&kinds, "\xE2\x80\x83Node\n", "node"},  // an em space trims too
      {&kinds, "BR\u0130DGE", "bridge"},  // capital I with dot above lower-cases to i
      {&kinds, "NODE\xff", nullptr},
      {&kinds, "no de", nullptr},
      {&kinds, "", nullptr},
      {&exact, "node", "node"},
      {&exact, "Node", nullptr},
      {&exact, " node", nullptr},
  };
  for (const auto& c : cases) {
    auto v = parseEnumFlag("kind", c.input, *c.spec);
    // Only the fact of the refusal is checked here, as the wording has a test of its own below.
    if (c.want == nullptr) {
      EXPECT_FALSE(v.has_value()) << c.input;
    } else {
      ASSERT_TRUE(v.has_value()) << c.input << ": " << v.error().text();
      EXPECT_EQ(*v, c.want);
    }
  }
}

TEST(EnumFlag, MessageQuotesTheValueAsTypedAndListsTheSet) {
  // The value was trimmed and lower-cased for the comparison, but the message quotes it with its
  // leading space and capital. The spec's noun and its values joined by "|" fill in the rest.
  auto plain = parseEnumFlag("kind", " Nodes", {"bootstrap token kind", {"node", "bridge"}});
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().text(), "--kind: \" Nodes\" is not a valid bootstrap token kind (want node|bridge)");
  EXPECT_FALSE(is(plain.error(), ErrInputValidation));

  // The fourth member decides the kind of the error. Without it, as in the call above, the refusal
  // is not an input-validation error.
  auto input = parseEnumFlag("kind", "x", {"bootstrap token kind", {"node"}, EnumMatch::Normalised, Fault::InputValidation});
  ASSERT_FALSE(input.has_value());
  EXPECT_TRUE(is(input.error(), ErrInputValidation));
}

// One Destructive rule on a verb feeds both the help line and the guard. The cases also fix the
// order of the checks before the verb's own run: the argument count, then Deps, then --yes.
TEST(Destructive, TheHelpLineAndTheYesGuardComeFromOneDeclaration) {
  constexpr const char* kRefused = "domain delete: refusing without --yes (destructive operation)";
  struct Case {
    const char* name;
    Destructive rule;
    cli::Args argv;
    bool wired;        // Deps attached to the run's context
    const char* help;  // the verb's line in its family's list
    const char* err;   // null: the verb's own run is reached
    bool input;        // an input-validation error
  };
  // Each of the last two cases leaves out --yes as well, and still gets the count error or the
  // wiring error, which shows that those checks come before the guard.
  const Case cases[] = {
      {"refused before the argument is looked at", {}, {"domain", "delete", "not-a-uuid"}, true,
       "Delete a Domain (requires --yes)", kRefused, false},
      {"the family's fault", {.fault = Fault::InputValidation}, {"domain", "delete", "x"}, true,
       "Delete a Domain (requires --yes)", kRefused, true},
      {"a note inside the parentheses", {.after = "; provisioned teardown is async"}, {"domain", "delete", "x"},
       true, "Delete a Domain (requires --yes; provisioned teardown is async)", kRefused, false},
      {"--yes written false", {}, {"domain", "delete", "x", "--yes=false"}, true,
       "Delete a Domain (requires --yes)", kRefused, false},
      {"--yes lets the run through", {}, {"--yes", "domain", "delete", "x"}, true,
       "Delete a Domain (requires --yes)", nullptr, false},
      {"--yes after the argument", {.fault = Fault::InputValidation}, {"domain", "delete", "x", "--yes"}, true,
       "Delete a Domain (requires --yes)", nullptr, false},
      {"the argument count first", {}, {"domain", "delete"}, true, "Delete a Domain (requires --yes)",
       "accepts 1 arg(s), received 0", false},
      {"Deps first", {}, {"domain", "delete", "x"}, false, "Delete a Domain (requires --yes)",
       "domain delete: dependencies not wired", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Command root("ondrik");
    // The flag is persistent on the root, so it is accepted ahead of the family name as well as
    // after the verb's argument; the cases try both places.
    root.persistentFlags().addBool("yes", false, "auto-confirm destructive operations");
    auto& family = root.addCommand(newFamilyGroup("domain", "Manage Domains"));
    bool ran = false;
    auto& leaf = family.addCommand(runs(newVerb({.use = "delete <id>",
                                                 .help = "Delete a Domain",
                                                 .args = cli::exactArgs(1),
                                                 .destructive = c.rule}),
                                        [&ran](commands::VerbRun& r) -> Result<void> {
                                          // Set only inside the verb's own function, so it tells a
                                          // refusal by the wrapper from a failure of the verb.
                                          ran = true;
                                          // Both cases that get this far pass "x", and --yes must
                                          // not be counted as a positional argument wherever it
                                          // stands.
                                          EXPECT_EQ(r.arg(0), "x");
                                          return ok();
                                        }));
    // The builder appends "(requires --yes)" to the plain help text, with the rule's after text
    // placed before the closing parenthesis.
    EXPECT_EQ(leaf.shortHelp, c.help);
    std::istringstream in;
    std::ostringstream out, err;
    const Context ctx = Context::background();
    // Without WithDeps the context carries no Deps, which is what the "not wired" case needs.
    root.setContext(c.wired ? WithDeps(ctx, std::make_shared<Deps>(in, out, err, output::FormatText)) : ctx);
    auto res = root.execute(c.argv);
    if (c.err == nullptr) {
      EXPECT_TRUE(res.has_value()) << res.error().text();
      EXPECT_TRUE(ran);
      continue;
    }
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().text(), c.err);
    EXPECT_EQ(is(res.error(), ErrInputValidation), c.input);
    EXPECT_FALSE(ran);
    // A refusal is handed back as an error and is not written to either of the run's streams.
    EXPECT_EQ(out.str() + err.str(), "");
  }
}

TEST(SparseUpdate, AnyGivenFlagCountsEvenWhenEmpty) {
  RunFixture fx;
  auto description = fx.leaf->flags().addString("description", "", "");
  // The default is not empty on purpose: a flag left alone must not count as given, nor may its
  // default be sent.
  auto name = fx.leaf->flags().addString("display-name", "ignored", "");
  auto r = fx.run();
  // The message lists the flags in the order of this call, not in the order they were declared.
  auto none = r.requireOneOf({name, description});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "domain list: at least one of --display-name, --description must be set");
  EXPECT_TRUE(is(none.error(), ErrInputValidation));

  // Set through the flag set rather than through the handle; the handle sees it too, since both
  // refer to one flag.
  ASSERT_TRUE(fx.leaf->flags().lookup("description")->set("").has_value());
  EXPECT_TRUE(r.requireOneOf({name, description}).has_value());
  // setIfGiven leaves the target untouched for a flag that was not given. An empty string and no
  // value therefore stay distinct: description is sent as "", display-name not at all.
  std::optional<std::string> sentDescription, sentName;
  setIfGiven(description, sentDescription);
  setIfGiven(name, sentName);
  EXPECT_EQ(sentDescription, std::optional<std::string>(""));
  EXPECT_EQ(sentName, std::nullopt);
}

TEST(Transport, ErrorsAreWrappedWithPathAndStep) {
  RunFixture fx;
  auto r = fx.run();
  const Error cause = newError("dial tcp: connection refused");
  struct Case {
    Step step;
    const char* want;
  };
  // Each step adds its own lower-case word after the command path; Step::Bare adds none, leaving
  // just the path and the cause.
  const Case cases[] = {
      {Step::Get, "domain list: get: dial tcp: connection refused"},
      {Step::Post, "domain list: post: dial tcp: connection refused"},
      {Step::Put, "domain list: put: dial tcp: connection refused"},
      {Step::Patch, "domain list: patch: dial tcp: connection refused"},
      {Step::Bare, "domain list: dial tcp: connection refused"},
  };
  for (const auto& c : cases) {
    auto res = r.call(c.step, fail(cause));
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().text(), c.want);
    // Wrapping keeps the cause findable, so a caller can still test for it under the added text.
    EXPECT_TRUE(is(res.error(), cause));
  }
  httpx::Response resp;
  // Only a failed exchange is wrapped. A response that arrived passes through call unchanged, even
  // with status 500, so judging the status is left to the code after it.
  resp.status = 500;
  auto passed = r.call(Step::Get, resp);
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(passed->status, 500);
}

// The group is nested twice to show that the message holds the whole path below the root, "cloud
// credential revoke", without the program's own name.
TEST(VerbBuilder, RunWithoutDepsFailsWithThePath) {
  cli::Command root("ondrik");
  auto& family = root.addCommand(newFamilyGroup("cloud", "Manage Clouds"));
  auto& group = family.addCommand(newFamilyGroup("credential", "Manage credentials"));
  bool ran = false;
  auto& leaf = group.addCommand(runs(newVerb({.use = "revoke <id>", .help = "Revoke", .args = cli::exactArgs(1)}), [&](commands::VerbRun&) -> Result<void> {
    ran = true;
    return ok();
  }));
  leaf.setContext(Context::background());
  // The run function is called directly, not through execute, so the parser takes no part and the
  // error comes from the wrapper that runs put around the body.
  auto res = leaf.run(leaf, {"x"});
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().text(), "cloud credential revoke: dependencies not wired");
  EXPECT_FALSE(ran);
  EXPECT_EQ(leaf.use, "revoke <id>");
  // A verb with no destructive rule keeps its help text as given, with nothing appended.
  EXPECT_EQ(leaf.shortHelp, "Revoke");
}

TEST(Notices, GoToStderrBeforeTheResult) {
  RunFixture fx;
  // One stream for both, so the order shows.
  fx.deps = std::make_shared<Deps>(fx.in, fx.out, fx.out, output::FormatText);
  // The text output comes from Headers and Rows; the record description names no fields, as this
  // test does not look at the other formats.
  struct payload : output::TableRenderer {
    std::vector<std::string> Headers() const override { return {"H"}; }
    std::vector<output::Row> Rows() const override { return {{"a"}}; }
    static const codec::RecordDesc& Desc() {
      static const codec::RecordDesc d = codec::record<payload>("payload");
      return d;
    }
  };
  // Each notice becomes a line of its own ahead of the table. With two streams the order could not
  // be seen, since each would be compared separately.
  ASSERT_TRUE(fx.run().render(payload{}, {"warning: shown first"}).has_value());
  EXPECT_EQ(fx.out.str(), "warning: shown first\nH\na\n");
}

}  // namespace
}  // namespace ondrik::commands
