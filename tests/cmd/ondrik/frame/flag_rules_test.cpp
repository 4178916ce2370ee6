// Flags declared with their rules: a required flag's help and its check, an
// enumerated flag's help and its check from one set, the non-empty and
// exactly-one-of checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmd/ondrik/frame/frame.h"
#include "tests/cmd/ondrik/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::RunFixture;

// ondrik > domain > create, whose run only records that it ran.
struct Tree {
  // The run handler captures this and leaf points into the tree that root owns, so a Tree has to
  // stay where it was built; the tests construct it as a local and use it in place.
  Tree() {
    auto& family = root.addCommand(std::make_unique<cli::Command>("domain"));
    leaf = &family.addCommand(std::make_unique<cli::Command>("create", "Create"));
    leaf->args = cli::noArgs();
    leaf->run = [this](cli::Command&, const cli::Args&) -> Result<void> {
      ran = true;
      return ok();
    };
    // A plain background context with no Deps is enough here, because the leaf's run is the bare
    // lambda above and takes nothing from its context.
    root.setContext(Context::background());
  }
  // Reads the usage text back from the declared flag, with whatever the rules appended to it. The
  // flag has to be declared on the leaf first, since the lookup result is dereferenced directly.
  std::string usage(std::string_view flag) const { return leaf->flag(flag)->usage(); }

  cli::Command root{"ondrik"};
  cli::Command* leaf = nullptr;
  bool ran = false;
};

// Five flags are left to the parser's check and two to the run function, yet the help of all seven
// says "required". The test then runs the command without flags and again with just enough of
// them.
TEST(RequiredFlag, TheHelpAndTheParsersCheckComeFromOneDeclaration) {
  Tree t;
  auto& f = t.leaf->flags();
  requiredFlag(*t.leaf, f.addString("slug", "", "kebab-case URL handle"));
  requiredFlag(*t.leaf, f.addInt("port", 0, "TCP port"));
  // The after text goes behind the word "required" and the before text of the next flag goes ahead
  // of it, both inside one pair of parentheses: "(required, repeatable)" and "(RFC 5322 email;
  // required)".
  requiredFlag(*t.leaf, f.addStringSlice("subnets", {}, "CIDR prefixes"), {.after = ", repeatable"});
  addRequiredString(*t.leaf, "email", "external subject", {.before = "RFC 5322 email; "});
  // CheckedBy::Run keeps "(required)" in the help but takes the flag out of the parser's check.
  // That is why host and domain-id are missing from the refusal expected below.
  addRequiredString(*t.leaf, "host", "target host", {.by = CheckedBy::Run});
  addProjectIdFlag(*t.leaf);
  addDomainIdFlag(*t.leaf, {.by = CheckedBy::Run});

  EXPECT_EQ(t.usage("slug"), "kebab-case URL handle (required)");
  EXPECT_EQ(t.usage("port"), "TCP port (required)");
  EXPECT_EQ(t.usage("subnets"), "CIDR prefixes (required, repeatable)");
  EXPECT_EQ(t.usage("email"), "external subject (RFC 5322 email; required)");
  EXPECT_EQ(t.usage("host"), "target host (required)");
  EXPECT_EQ(t.usage("project-id"), "owning Project UUID (required)");
  EXPECT_EQ(t.usage("domain-id"), "owning Domain UUID (required)");

  // The flags the run function checks are left to it.
  auto res = t.root.execute({"domain", "create"});
  ASSERT_FALSE(res.has_value());
  // The names come out in alphabetical order, not in the order of declaration, which began with
  // slug and port.
  EXPECT_EQ(res.error().text(), "required flag(s) \"email\", \"port\", \"project-id\", \"slug\", \"subnets\" not set");
  EXPECT_FALSE(t.ran);

  // The parser asks whether a flag was given, not whether it holds anything: slug, subnets, email
  // and project-id are all passed empty and the run is still reached. The two flags checked by the
  // run are not passed at all.
  ASSERT_TRUE(t.root
                  .execute({"domain", "create", "--slug", "", "--port", "1", "--subnets", "", "--email", "",
                            "--project-id", ""})
                  .has_value());
  EXPECT_TRUE(t.ran);
}

TEST(RequiredWhen, TheHelpNamesTheConditionAndNothingHereRefuses) {
  Tree t;
  auto& f = t.leaf->flags();
  // The handle that requiredFlag returns can name the condition's flag, as for idp-binding, and so
  // can the plain string "source", as for idp-claim-value. Both give the same "(required when
  // --source=idp)".
  auto source = requiredFlag(*t.leaf, f.addString("source", "", "provenance"));
  auto binding = requiredWhen(f.addString("idp-binding", "", "IdP binding UUID"), {source, "idp"});
  auto claim = requiredWhen(f.addString("idp-claim-value", "", "verbatim IdP claim value"), {"source", "idp"});

  EXPECT_EQ(t.usage("idp-binding"), "IdP binding UUID (required when --source=idp)");
  EXPECT_EQ(t.usage("idp-claim-value"), "verbatim IdP claim value (required when --source=idp)");
  // A conditional requirement stays out of the names the parser enforces, so source stands there
  // alone.
  EXPECT_EQ(t.leaf->requiredNames(), std::vector<std::string>{"source"});

  // The server judges a request without them: the run is reached whatever
  // the source holds.
  for (const char* value : {"idp", "manual"}) {
    // The same tree is executed twice, so the record of the first run has to be cleared or the
    // second pass would prove nothing.
    t.ran = false;
    ASSERT_TRUE(t.root.execute({"domain", "create", "--source", value}).has_value()) << value;
    EXPECT_TRUE(t.ran) << value;
    EXPECT_FALSE(binding.given() || claim.given()) << value;
  }
}

// Setting an enumerated flag accepts any of these strings; the set is applied when the value is
// parsed. That is why set is asserted to succeed for "gte" too, and the refusal is looked for in
// the result of parse.
TEST(EnumString, TheHelpAndTheCheckComeFromOneSet) {
  Tree t;
  // The first member is the noun used in the refusal, "is not a valid crossing direction", while
  // the help takes its words from the description passed to addEnumString. The two happen to be
  // equal for this flag.
  const EnumSpec comparator{"crossing direction", {"gt", "lt"}, EnumMatch::Normalised, Fault::InputValidation};
  auto optional = addEnumString(t.leaf->flags(), "comparator", "crossing direction", comparator);
  // This spec names neither a match nor a fault. The default match ignores case, as "Critical"
  // parsing to "critical" at the end shows.
  auto required = requiredFlag(*t.leaf, addEnumString(t.leaf->flags(), "severity", "severity class",
                                                      {"severity", {"info", "warning", "critical"}}));
  EXPECT_EQ(t.usage("comparator"), "crossing direction: gt|lt");
  EXPECT_EQ(t.usage("severity"), "severity class: info|warning|critical (required)");
  EXPECT_EQ(t.leaf->requiredNames(), std::vector<std::string>{"severity"});

  struct Case {
    const char* value;
    const char* want;  // null: refused with `message`
    const char* message;
  } cases[] = {
      {" GT ", "gt", nullptr},
      {"lt", "lt", nullptr},
      {"gte", nullptr, "--comparator: \"gte\" is not a valid crossing direction (want gt|lt)"},
  };
  for (const Case& c : cases) {
    // One flag serves all the cases, each set replacing the value of the case before.
    ASSERT_TRUE(optional.flag().set(c.value).has_value());
    auto v = optional.parse();
    if (c.want != nullptr) {
      ASSERT_TRUE(v.has_value()) << c.value << ": " << v.error().text();
      EXPECT_EQ(*v, c.want);
      continue;
    }
    ASSERT_FALSE(v.has_value()) << c.value;
    EXPECT_EQ(v.error().text(), c.message);
    EXPECT_TRUE(is(v.error(), ErrInputValidation));
  }
  ASSERT_TRUE(required.flag().set("Critical").has_value());
  EXPECT_EQ(required.parse().value(), "critical");
}

// The other forms of one declaration: where the help lists the set, how a
// value outside it is refused, and a set the server judges.
TEST(EnumString, EachFormListsAndRefusesAsDeclared) {
  // OutsideSet::Unknown changes the wording of the refusal: the typed value follows the flag name
  // and the allowed values are not listed. With an exact match "Approved" is outside the set
  // because of its capital.
  const EnumSpec unknown{.what = "approval state",
                         .values = {"proposed", "approved"},
                         .match = EnumMatch::Exact,
                         .fault = Fault::InputValidation,
                         .outside = OutsideSet::Unknown};
  // With LeftToServer the parse neither refuses nor tidies: " Bogus " keeps both its spaces and
  // its capital.
  const EnumSpec server{.what = "execution status",
                        .values = {"pending", "ack"},
                        .outside = OutsideSet::LeftToServer,
                        .help = ValuesInHelp::InParentheses};
  // Trimmed drops the surrounding blanks but keeps case, so " urn:x " is accepted as "urn:x" and
  // "URN:X" is refused. The spaces around the bar belong to the help; the refusal still joins the
  // values with a bare "|".
  const EnumSpec spaced{.what = "grant type",
                        .values = {"client_credentials", "urn:x"},
                        .match = EnumMatch::Trimmed,
                        .help = ValuesInHelp::AfterColonSpaced};
  struct Case {
    const char* name;
    const EnumSpec* spec;
    const char* usage;
    const char* value;
    const char* want;  // null: refused with `message`
    const char* message;
    bool input;  // the refusal is an input-validation error
  } cases[] = {
      {"unknown, accepted", &unknown, "lifecycle filter: proposed|approved", "approved", "approved", nullptr, false},
      {"unknown, refused as typed", &unknown, "lifecycle filter: proposed|approved", "Approved", nullptr,
       "--status \"Approved\": unknown approval state", true},
      {"left to the server: sent as typed", &server, "lifecycle filter (pending|ack)", " Bogus ", " Bogus ", nullptr,
       false},
      {"spaced, trimmed", &spaced, "lifecycle filter: client_credentials | urn:x", " urn:x ", "urn:x", nullptr, false},
      {"spaced, refused", &spaced, "lifecycle filter: client_credentials | urn:x", "URN:X", nullptr,
       "--status: \"URN:X\" is not a valid grant type (want client_credentials|urn:x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case declares its own --status, so each needs a fresh command.
    Tree t;
    auto flag = addEnumString(t.leaf->flags(), "status", "lifecycle filter", *c.spec);
    EXPECT_EQ(t.usage("status"), c.usage);
    ASSERT_TRUE(flag.flag().set(c.value).has_value());
    auto v = flag.parse();
    if (c.want != nullptr) {
      ASSERT_TRUE(v.has_value()) << v.error().text();
      EXPECT_EQ(*v, c.want);
      continue;
    }
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.message);
    EXPECT_EQ(is(v.error(), ErrInputValidation), c.input);
  }
}

// Only new-key-id is empty in both refusals, so it is the one named whether it is listed last or
// first. The optional second argument becomes a prefix of the message.
TEST(RequireNonEmpty, TheFirstEmptyFlagBareOrAfterAContext) {
  Tree t;
  auto scope = t.leaf->flags().addString("scope", "", "");
  auto key = t.leaf->flags().addString("new-key-id", "", "");
  ASSERT_TRUE(scope.flag().set("platform").has_value());

  auto bare = requireNonEmpty({scope, key});
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().text(), "--new-key-id is required");
  EXPECT_TRUE(is(bare.error(), ErrInputValidation));
  auto withContext = requireNonEmpty({key, scope}, "signing rotate");
  ASSERT_FALSE(withContext.has_value());
  EXPECT_EQ(withContext.error().text(), "signing rotate: --new-key-id is required");

  ASSERT_TRUE(key.flag().set("k2").has_value());
  EXPECT_TRUE(requireNonEmpty({scope, key}, "signing rotate").has_value());
}

// Two checks are run over the same flags. They agree when nothing is chosen and differ when both
// are: requireExactlyOne refuses that, requireChosen lets it pass.
TEST(RequireExactlyOne, BothOrNeitherIsAnInputValidationError) {
  constexpr const char* kNeither = "domain list: one of --node or --platform is required";
  struct Case {
    const char* name;
    std::vector<std::string> given;  // flag=value pairs set on the command line
    const char* want;                // requireExactlyOne's refusal; null: accepted
    const char* chosen;              // requireChosen's
  } cases[] = {
      {"neither", {}, kNeither, kNeither},
      {"a false boolean is no choice", {"platform=false"}, kNeither, kNeither},
      {"both", {"node=", "platform=true"},
       "domain list: --node and --platform are mutually exclusive; supply exactly one", nullptr},
      {"an empty value given counts", {"node="}, nullptr, nullptr},
      {"the boolean alone", {"platform=true"}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    RunFixture fx;
    auto node = fx.leaf->flags().addString("node", "", "");
    auto platform = fx.leaf->flags().addBool("platform", false, "");
    for (const std::string& kv : c.given) {
      // The pair is split at its first "=", so "node=" sets node to the empty string, which is
      // different from not setting it.
      const auto eq = kv.find('=');
      ASSERT_TRUE(fx.leaf->flags().lookup(kv.substr(0, eq))->set(kv.substr(eq + 1)).has_value());
    }
    // ASSERT_FALSE returns from this lambda alone, so a failure in the first check does not keep
    // the second from running.
    const auto check = [&c](Result<void> res, const char* want) {
      if (want == nullptr) {
        EXPECT_TRUE(res.has_value()) << c.name;
        return;
      }
      ASSERT_FALSE(res.has_value()) << c.name;
      EXPECT_EQ(res.error().text(), want) << c.name;
      EXPECT_TRUE(is(res.error(), ErrInputValidation)) << c.name;
    };
    // The boolean is passed with its value beside it because being given is not enough for it:
    // --platform=false leaves nothing chosen. The string flag counts as soon as it is given, even
    // when empty.
    check(fx.run().requireExactlyOne(node, {platform, *platform}), c.want);
    check(fx.run().requireChosen(node, {platform, *platform}), c.chosen);
  }
}

}  // namespace
}  // namespace ondrik::commands
