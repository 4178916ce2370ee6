// The kit's derived checks themselves: what a declaration says of its
// reader reaches the cases that check the reader's words, so a declaration
// that does not match what the verb does is caught.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/testkit/every_verb.h"

namespace ondrik::testkit {
namespace {

// kubeconfig reads its issued session with a reader whose parse failure
// reads "kubeconfig: parse issued session: ...", an empty body included.
TEST(EveryVerbKit, ADeclarationThatMisnamesItsReaderFailsTheParseCasesOnly) {
  const auto& verbs = declaredVerbs();
  const auto it = std::find_if(verbs.begin(), verbs.end(), [](const DeclaredVerb& v) { return v.line.path == "kubeconfig"; });
  ASSERT_NE(it, verbs.end());
  ASSERT_NE(it->exchange, nullptr);
  expectStandardFailures(*it);

  commands::Exchange misnamed = *it->exchange;
  output::Reading reading = misnamed.reader.reading();
  reading.holds = "response";
  misnamed.reader = commands::BodyReader(misnamed.reader.family(), reading);
  DeclaredVerb lying = *it;
  lying.exchange = &misnamed;
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    expectStandardFailures(lying);
  }
  ASSERT_EQ(failures.size(), 2);
  const std::string undecodable = failures.GetTestPartResult(0).message();
  const std::string empty = failures.GetTestPartResult(1).message();
  EXPECT_NE(undecodable.find("undecodable body"), std::string::npos) << undecodable;
  EXPECT_NE(undecodable.find("ondrik: kubeconfig: parse issued session: "), std::string::npos) << undecodable;
  EXPECT_NE(empty.find("empty body"), std::string::npos) << empty;
  EXPECT_NE(empty.find("ondrik: kubeconfig: parse issued session: unexpected end of JSON input"), std::string::npos)
      << empty;
}

}  // namespace
}  // namespace ondrik::testkit
