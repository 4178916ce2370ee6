// What the frame does for every verb of the tree, read from the verbs' own
// declarations: the failures an exchange shares, the --yes refusal of a
// destructive verb and the paging of a list.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/every_verb.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

TEST(EveryVerb, SharesTheFailuresOfItsExchange) {
  testkit::TempDir dir;
  int checked = 0;
  for (const testkit::DeclaredVerb& v : testkit::declaredVerbs(dir.path())) {
    if (v.exchange == nullptr) continue;
    SCOPED_TRACE(v.line.path);
    testkit::expectStandardFailures(v);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(EveryVerb, ADestructiveOneRefusesWithoutYes) {
  testkit::TempDir dir;
  for (const testkit::DeclaredVerb& v : testkit::declaredVerbs(dir.path())) {
    if (!v.verb->destructive.has_value()) continue;
    SCOPED_TRACE(v.line.path);
    testkit::expectRefusalWithoutYes(v);
  }
}

TEST(EveryVerb, AListSendsItsPagingAndFollowsTheCursor) {
  testkit::TempDir dir;
  for (const testkit::DeclaredVerb& v : testkit::declaredVerbs(dir.path())) {
    if (v.paging == nullptr) continue;
    SCOPED_TRACE(v.line.path);
    testkit::expectPaging(v);
  }
}

}  // namespace
}  // namespace ondrik
