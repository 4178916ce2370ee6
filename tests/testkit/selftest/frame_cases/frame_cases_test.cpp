// The kit's frame cases themselves: what a row says of its reader reaches
// the cases that check the reader's words.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/frame_cases.h"

namespace ondrik::testkit {
namespace {

constexpr const char* kProject = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
constexpr const char* kResource = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// kubeconfig reads its issued session with a reader whose parse failure
// reads "kubeconfig: parse issued session: ...", an empty body included.
VerbUnderTest kubeconfigRow() {
  return {.args = {"kubeconfig", "--project-id", kProject, "--resource-id", kResource, "--impersonate-user", "a"},
          .method = "POST",
          .path = std::string("/v1/projects/") + kProject + "/sessions",
          .step = "kubeconfig: issue session",
          .word = "kubeconfig",
          .holds = "issued session",
          .accepted = 201,
          .reads = VerbUnderTest::Reads::Value,
          .withholdsBodies = true};
}

TEST(FrameCases, ARowNamesWhatItsReaderSaysTheBodyHolds) {
  expectStandardFailures(kubeconfigRow());
}

TEST(FrameCases, TheDefaultHoldsIsAResponseAndOnlyTheParseCasesSeeIt) {
  VerbUnderTest row = kubeconfigRow();
  row.holds = "response";
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    expectStandardFailures(row);
  }
  ASSERT_EQ(failures.size(), 2);
  const std::string undecodable = failures.GetTestPartResult(0).message();
  const std::string empty = failures.GetTestPartResult(1).message();
  EXPECT_NE(undecodable.find("undecodable body"), std::string::npos) << undecodable;
  EXPECT_NE(undecodable.find("ondrik: kubeconfig: parse issued session: "), std::string::npos) << undecodable;
  EXPECT_NE(empty.find("empty body"), std::string::npos) << empty;
  EXPECT_NE(empty.find("ondrik: kubeconfig: parse response: unexpected end of JSON input"), std::string::npos)
      << empty;
  EXPECT_NE(empty.find("ondrik: kubeconfig: parse issued session: unexpected end of JSON input"), std::string::npos)
      << empty;
}

}  // namespace
}  // namespace ondrik::testkit
