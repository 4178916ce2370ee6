// The failures every credential and credential assignment verb shares
// through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/credential/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using credentialtest::kAssignmentId;
using credentialtest::kAssignmentPath;
using credentialtest::kCloudCredentialId;
using credentialtest::kCredentialId;
using credentialtest::kCredentialPath;
using credentialtest::kProjectAssignmentsPath;
using credentialtest::kProjectCredentialsPath;
using credentialtest::kProjectId;

// Holds a table that pairs a command line of the credential group with the request it should lead
// to and hands the whole table to one shared check, expectStandardFailures. The ids and paths come
// from samples.h, so the id in a command line and the one in its expected path agree. The rows
// cover both the credentials themselves and the nested assignment group.
TEST(CredentialVerbs, StandardFailures) {
  // The ids are string_views, which do not convert to std::string on their own, so they are copied
  // before going into the argument lists.
  const std::string project(kProjectId);
  const std::string credential(kCredentialId);
  const std::string assignment(kAssignmentId);
  // The step text is spelled out in each row because it follows no single pattern: list has ":
  // get" after its name, while "credential get" stands alone. Only the assignment request sets
  // accepted, to 201; the other rows keep its default.
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"credential", "list", "--project-id", project}, .method = "GET", .path = kProjectCredentialsPath,
       .step = "credential list: get", .word = "credential"},
      {.args = {"credential", "get", credential}, .method = "GET", .path = kCredentialPath, .step = "credential get",
       .word = "credential"},
      {.args = {"--yes", "credential", "revoke", credential, "--reason", "r"}, .method = "POST",
       .path = kCredentialPath + "/revoke", .step = "credential revoke: post", .word = "credential"},
      {.args = {"credential", "assignment", "request", "--project-id", project, "--cloud-credential-id",
                std::string(kCloudCredentialId)},
       .method = "POST", .path = kProjectAssignmentsPath, .step = "credential assignment request: post",
       .word = "credential", .accepted = 201},
      {.args = {"credential", "assignment", "list", "--project-id", project}, .method = "GET",
       .path = kProjectAssignmentsPath, .step = "credential assignment list: get", .word = "credential"},
      {.args = {"credential", "assignment", "approve", assignment}, .method = "POST",
       .path = kAssignmentPath + "/approve", .step = "credential assignment approve: post", .word = "credential"},
      {.args = {"credential", "assignment", "reject", assignment, "--reason", "r"}, .method = "POST",
       .path = kAssignmentPath + "/reject", .step = "credential assignment reject: post", .word = "credential"},
      {.args = {"--yes", "credential", "assignment", "revoke", assignment, "--reason", "r"}, .method = "POST",
       .path = kAssignmentPath + "/revoke", .step = "credential assignment revoke: post", .word = "credential"},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
