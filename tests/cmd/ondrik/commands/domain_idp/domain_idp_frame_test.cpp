// The failures every domain-idp verb shares through the frame: its reader
// bears secrets, so an unexpected status shows no body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/domain_idp/samples.h"
#include "tests/testkit/frame_cases.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using idptest::kBindingId;
using idptest::kBindingPath;
using idptest::kDomainId;
using testkit::VerbUnderTest;

// Lists one entry per domain-idp verb, with its arguments, its request and the words its errors
// use, and hands the table to a shared checker that runs the standard failures for each. The step
// adds the HTTP method to the verb, as in "domain-idp create: post", except for get and delete,
// where it would only repeat the verb. Create and delete state their accepted status; the other
// rows rely on the field's default. A new verb needs its own row here to be covered.
TEST(DomainIDPVerbs, StandardFailures) {
  testkit::TempDir dir;
  // The create row needs a file that can be read, since its secret flag takes @ and a path. The
  // directory object must stay alive until the checker has run.
  const std::string secret = dir.write("secret", "s3cr3t");
  const std::string id(kBindingId);
  constexpr auto kValue = VerbUnderTest::Reads::Value;
  // Each row sets withholdsBodies, so a verb that quoted an unexpected response would fail here.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"domain-idp", "create", "--domain-id", std::string(kDomainId), "--client-id", "c", "--issuer", "i",
                "--discovery-url", "https://idp.example", "--jit-policy", "allow", "--client-secret", "@" + secret},
       .method = "POST", .path = "/v1/admin/idp", .step = "domain-idp create: post", .word = "domain-idp create",
       .accepted = 201, .reads = kValue, .withholdsBodies = true},
      {.args = {"domain-idp", "list"}, .method = "GET", .path = "/v1/admin/idp", .step = "domain-idp list: get",
       .word = "domain-idp list", .reads = kValue, .withholdsBodies = true},
      // Revealed or not, a failure writes no warning.
      {.args = {"domain-idp", "get", "--reveal-secrets", "--id", id}, .method = "GET", .path = kBindingPath, .step = "domain-idp get",
       .word = "domain-idp get", .reads = kValue, .withholdsBodies = true},
      {.args = {"domain-idp", "update", "--id", id, "--jit-policy", "deny"}, .method = "PATCH", .path = kBindingPath,
       .step = "domain-idp update: patch", .word = "domain-idp update", .reads = kValue, .withholdsBodies = true},
      {.args = {"domain-idp", "delete", "--id", id}, .method = "DELETE", .path = kBindingPath,
       .step = "domain-idp delete", .word = "domain-idp delete", .accepted = 204,
       .reads = VerbUnderTest::Reads::Nothing, .withholdsBodies = true},
      {.args = {"domain-idp", "enable", "--id", id}, .method = "PATCH", .path = kBindingPath + "/status",
       .step = "domain-idp enable: patch", .word = "domain-idp enable", .reads = kValue, .withholdsBodies = true},
      {.args = {"domain-idp", "disable", "--id", id}, .method = "PATCH", .path = kBindingPath + "/status",
       .step = "domain-idp disable: patch", .word = "domain-idp disable", .reads = kValue, .withholdsBodies = true},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
