// The failures every identity verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/identity/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using identitytest::kDomain;
using identitytest::kIdentitiesPath;
using identitytest::kInvitation;
using identitytest::kInvitationsPath;
using identitytest::kPrincipal;
using testkit::VerbUnderTest;

// Describes the four identity verbs as data and lets expectStandardFailures run its common failure
// checks against them. An entry gives a valid command line, the request it leads to, and the words
// its errors use. Arguments must therefore pass the local checks, or no request would be made.
TEST(IdentityVerbs, StandardFailures) {
  const std::string domain(kDomain);
  // The entries differ in success status and body: list tolerates an empty body, invite expects
  // 201, and revoke expects 204 with nothing to read.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"identity", "list", "--domain", domain}, .method = "GET", .path = kIdentitiesPath,
       .step = "identity list: get", .word = "identity", .reads = VerbUnderTest::Reads::OptionalRecord},
      {.args = {"identity", "get", std::string(kPrincipal), "--domain", domain}, .method = "GET",
       .path = kIdentitiesPath + "/" + std::string(kPrincipal), .step = "identity get", .word = "identity"},
      {.args = {"identity", "invite", "--domain", domain, "--email", "jane@example.com"}, .method = "POST",
       .path = kInvitationsPath, .step = "identity invite: post", .word = "identity", .accepted = 201},
      {.args = {"--yes", "identity", "revoke-invitation", std::string(kInvitation), "--domain", domain},
       .method = "DELETE", .path = kInvitationsPath + "/" + std::string(kInvitation),
       .step = "identity revoke-invitation", .word = "identity", .accepted = 204,
       .reads = VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
