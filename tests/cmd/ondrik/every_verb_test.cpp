// What the frame does for every verb of the tree, read from the verbs' own
// declarations: the failures an exchange shares, the --yes refusal of a
// destructive verb and the paging of a list; one case per verb, named after
// it (EveryVerb/VerbExchange.SharesTheFrameFailures/domain_update).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/every_verb.h"

namespace ondrik {
namespace {

using testkit::DeclaredVerb;

TEST(EveryCommand, ThatRunsIsADeclaredVerbOfEachKind) {
  EXPECT_EQ(testkit::undeclaredCommands(), std::vector<std::string>{}) << "runnable commands that are no newVerb";
  EXPECT_FALSE(testkit::declaredVerbs(&DeclaredVerb::exchange).empty());
  EXPECT_FALSE(testkit::destructiveVerbs().empty());
  EXPECT_FALSE(testkit::declaredVerbs(&DeclaredVerb::paging).empty());
}

class VerbExchange : public ::testing::TestWithParam<DeclaredVerb> {};

TEST_P(VerbExchange, SharesTheFrameFailures) { testkit::expectStandardFailures(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryVerb, VerbExchange, ::testing::ValuesIn(testkit::declaredVerbs(&DeclaredVerb::exchange)),
                         testkit::verbCaseName);

class DestructiveVerb : public ::testing::TestWithParam<DeclaredVerb> {};

TEST_P(DestructiveVerb, RefusesWithoutYes) { testkit::expectRefusalWithoutYes(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryVerb, DestructiveVerb, ::testing::ValuesIn(testkit::destructiveVerbs()),
                         testkit::verbCaseName);

class ListVerb : public ::testing::TestWithParam<DeclaredVerb> {};

TEST_P(ListVerb, SendsItsPagingAndFollowsTheCursor) { testkit::expectPaging(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryVerb, ListVerb, ::testing::ValuesIn(testkit::declaredVerbs(&DeclaredVerb::paging)),
                         testkit::verbCaseName);

}  // namespace
}  // namespace ondrik
