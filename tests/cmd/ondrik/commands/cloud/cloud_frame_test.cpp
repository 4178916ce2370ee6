// The failures every Cloud and cloud credential verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/cloud/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using cloudtest::kCloudCredentialsPath;
using cloudtest::kCloudId;
using cloudtest::kCloudPath;
using cloudtest::kCloudsPath;
using cloudtest::kCredentialId;
using cloudtest::kCredentialPath;
using testkit::VerbUnderTest;

TEST(CloudVerbs, StandardFailures) {
  // The ids are string_views, which don't convert to std::string implicitly, so they are copied
  // here to fit into the argument lists.
  const std::string cloud(kCloudId);
  const std::string credential(kCredentialId);
  // The delete and revoke rows carry --yes in their arguments. The credential create row reads its
  // payload from standard input through "-", so it has to supply .stdinText as well.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"cloud", "create", "--slug", "s", "--display-name", "n", "--provider", "aws", "--external-id", "1",
                "--endpoint", "{}", "--region-defaults", "{}"},
       .method = "POST", .path = kCloudsPath, .step = "cloud create: post", .word = "cloud", .accepted = 201},
      {.args = {"cloud", "list"}, .method = "GET", .path = kCloudsPath, .step = "cloud list: get", .word = "cloud",
       .reads = VerbUnderTest::Reads::OptionalRecord},
      {.args = {"cloud", "get", cloud}, .method = "GET", .path = kCloudPath, .step = "cloud get", .word = "cloud"},
      {.args = {"cloud", "update", cloud, "--display-name", "n"}, .method = "PATCH", .path = kCloudPath,
       .step = "cloud update: patch", .word = "cloud"},
      {.args = {"--yes", "cloud", "delete", cloud}, .method = "DELETE", .path = kCloudPath, .step = "cloud delete",
       .word = "cloud", .accepted = 204, .reads = VerbUnderTest::Reads::Nothing},
      {.args = {"cloud", "credential", "create", "--cloud-id", cloud, "--display-name", "n", "--payload-file", "-"},
       .method = "POST", .path = kCloudCredentialsPath, .step = "cloud credential create: post", .word = "cloud",
       .accepted = 201, .stdinText = "payload", .withholdsBodies = true},
      {.args = {"cloud", "credential", "list", "--cloud-id", cloud}, .method = "GET", .path = kCloudCredentialsPath,
       .step = "cloud credential list: get", .word = "cloud"},
      {.args = {"cloud", "credential", "get", credential}, .method = "GET", .path = kCredentialPath,
       .step = "cloud credential get", .word = "cloud"},
      {.args = {"--yes", "cloud", "credential", "revoke", credential, "--reason", "r"}, .method = "POST",
       .path = kCredentialPath + "/revoke", .step = "cloud credential revoke: post", .word = "cloud"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
