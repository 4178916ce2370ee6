// credential assignment request, list, approve, reject and revoke against the
// fake control plane: the requests as sent, which verbs need --yes, the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/credential/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using credentialtest::args;
using credentialtest::assignmentJson;
using credentialtest::assignmentTable;
using credentialtest::kAssignmentId;
using credentialtest::kAssignmentPath;
using credentialtest::kCloudCredentialId;
using credentialtest::kProjectAssignmentsPath;
using credentialtest::kProjectId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs the five assignment verbs through the command line against a fake control plane with canned
// answers, then compares the exit status, the printed table and the one request recorded. Two
// further tests cover the refusals: faults found locally, for which nothing may be sent, and a
// transition the server turns down. The JSON answers and the expected tables both come from the
// samples header and are given the same status and flag for each case.
TEST(CredentialAssignment, EachVerbSendsItsRequestAndPrintsTheAssignment) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string method;
    std::string path;
    testkit::Answer answer;
    std::string query;
    std::string body;
    std::string out;
  };
  const std::string id(kAssignmentId);
  // The credential id is typed in braces and capitals but must go out in plain lower case. The
  // list answer names a next cursor, yet just one request is expected, so further pages aren't
  // fetched unasked. Reject runs without --yes while revoke is given it. The reason " " is sent as
  // it is, neither trimmed nor refused as empty.
  const Case cases[] = {
      {"request",
       {"credential", "assignment", "request", "--project-id", std::string(kProjectId), "--cloud-credential-id",
        "{A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D}"},
       "POST", kProjectAssignmentsPath, json(201, assignmentJson("requested", false)), "",
       R"({"cloud_credential_id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"})",
       assignmentTable({{"requested", false}})},
      {"list",
       {"credential", "assignment", "list", "--project-id", std::string(kProjectId)},
       "GET", kProjectAssignmentsPath,
       json(200, R"({"items":[)" + assignmentJson("approved", true) + "," + assignmentJson("revoked", false) +
                     R"(],"next_cursor":"n"})"),
       "", "",
       assignmentTable({{"approved", true}, {"revoked", false}})},
      {"approve sends no body", {"credential", "assignment", "approve", id}, "POST", kAssignmentPath + "/approve",
       json(200, assignmentJson("approved", false)), "", "", assignmentTable({{"approved", false}})},
      {"reject needs no --yes", {"credential", "assignment", "reject", id, "--reason", "wrong project"}, "POST",
       kAssignmentPath + "/reject", json(200, assignmentJson("rejected", false)), "", R"({"reason":"wrong project"})",
       assignmentTable({{"rejected", false}})},
      {"revoke with --yes", {"--yes", "credential", "assignment", "revoke", id, "--reason", " "}, "POST",
       kAssignmentPath + "/revoke", json(200, assignmentJson("revoked", true)), "", R"({"reason":" "})",
       assignmentTable({{"revoked", true}})},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    // The answer is tied to the exact method and path, so a verb that calls a different endpoint
    // doesn't receive it.
    api.on(c.method, c.path, c.answer);
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests(c.method, c.path);
    // Stops the test here if the count is wrong, since the checks below index the first request.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].rawQuery, c.query) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    // Content-Type must be present exactly when there is a body: approve is a POST but sends none,
    // so it must leave the header out just as list does.
    EXPECT_EQ(reqs[0].hasHeader("Content-Type"), !c.body.empty()) << c.name;
  }
}

// In the first row both ids are bad and only --project-id is reported, which fixes the order of
// the checks. The second row appends an "x" to a valid id, so trailing text after 36 good
// characters must not be ignored. Reject refuses a missing --reason, although it accepts the
// request without --yes.
TEST(CredentialAssignment, LocalFaultsSendNothing) {
  testkit::expectLocalFaults({
      {"the project id before the cloud credential id",
       {"credential", "assignment", "request", "--project-id", "p", "--cloud-credential-id", "c"},
       testkit::badUuidLine("--project-id", "p")},
      {"a bad cloud credential id",
       {"credential", "assignment", "request", "--project-id", std::string(kProjectId), "--cloud-credential-id",
        std::string(kCloudCredentialId) + "x"},
       testkit::badUuidLine("--cloud-credential-id", std::string(kCloudCredentialId) + "x")},
      {"reject checks its identifier", {"credential", "assignment", "reject", "nope", "--reason", "r"},
       testkit::badUuidLine("id", "nope")},
      {"reject needs a reason", {"credential", "assignment", "reject", std::string(kAssignmentId)},
       "ondrik: required flag(s) \"reason\" not set\n"},
  });
}

// The client doesn't judge whether an assignment may still be approved. It sends the request, and
// the server's 409 becomes an error with exit status 1 and nothing on standard output.
TEST(CredentialAssignment, ARefusedTransitionIsTheServersProblem) {
  FakeControlPlane api;
  // The three fields end up in one line as title (code): detail, here Conflict
  // (invalid_transition): already revoked.
  api.on("POST", kAssignmentPath + "/approve",
         testkit::problem(409, R"({"title":"Conflict","code":"invalid_transition","detail":"already revoked"})"));
  auto res = runCli(api, {"credential", "assignment", "approve", std::string(kAssignmentId)});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: Conflict (invalid_transition): already revoked\n");
  EXPECT_EQ(res.out, "");
}

}  // namespace
}  // namespace ondrik
