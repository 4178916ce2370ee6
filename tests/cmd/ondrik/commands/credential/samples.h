// Brokered credentials and Credential Assignments as the control plane sends
// them, and the command lines that ask for them.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::credentialtest {

// Fixes one set of identifiers and uses them for request paths, for JSON bodies the fake server
// can answer with, and for the text tables expected in return. The JSON builders and the tables
// describe the same records, so a changed time or identifier has to be changed on both sides. The
// credential row is a literal, while the assignment table is computed from the states a test
// passes in.
inline constexpr std::string_view kProjectId = testkit::kId;
inline constexpr std::string_view kCredentialId = "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f";
inline constexpr std::string_view kCloudCredentialId = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";
inline constexpr std::string_view kAssignmentId = "11111111-2222-4333-8444-555555555555";

// The view is wrapped in std::string because + does not join a string literal and a string_view.
inline const std::string kCredentialPath = "/v1/credentials/" + std::string(kCredentialId);
inline const std::string kProjectCredentialsPath = "/v1/projects/" + std::string(kProjectId) + "/credentials";
inline const std::string kProjectAssignmentsPath = "/v1/projects/" + std::string(kProjectId) + "/credential-assignments";
inline const std::string kAssignmentPath = "/v1/credential-assignments/" + std::string(kAssignmentId);

// One credential's metadata; created at 2026-06-19T13:41:52.5+02:00.
inline std::string credentialJson(std::string_view status = "active", int version = 4) {
  // Doubled braces are how fmt writes a literal brace, so the closing "{}}}" is the version
  // followed by one brace.
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","expires_at":"2026-07-01T00:00:00Z","id":"{}",)"
      R"("project_id":"{}","status":"{}","updated_at":"2026-06-20T08:00:00Z","version":{}}})",
      kCredentialId, kProjectId, status, version);
}

// Spaced for a status of at most six characters, such as "active"; a longer one widens the column
// and needs its own text.
inline const std::string kCredentialHeader =
    "ID                                    PROJECT_ID                            STATUS  VERSION  EXPIRES_AT            CREATED_AT\n";
inline const std::string kCredentialRow =
    "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  active  4        2026-07-01T00:00:00Z  2026-06-19T11:41:52Z\n";

inline std::string assignmentJson(std::string_view state, bool materialised) {
  return fmt::format(
      R"({{"cloud_credential_id":"{}","created_at":"2026-06-19T13:41:52Z","id":"{}","materialised":{},)"
      R"("project_id":"{}","state":"{}","updated_at":"2026-06-20T08:00:00Z"}})",
      kCloudCredentialId, kAssignmentId, materialised ? "true" : "false", kProjectId, state);
}

struct AssignmentCells {
  std::string_view state;
  bool materialised;
};

// The table of assignmentJson records: the STATE column as wide as its
// longest cell, the others fixed by their contents.
inline std::string assignmentTable(const std::vector<AssignmentCells>& rows) {
  // Five is the length of the title STATE, the least the column can be.
  std::size_t width = 5;
  for (const auto& r : rows) width = std::max(width, r.state.size());
  // An identifier has 36 characters, so 38 leaves the two spaces between columns. The nested
  // braces take the width from the next argument, so width must directly follow "STATE".
  std::string out = fmt::format("{:<38}{:<38}{:<38}{:<{}}  MATERIALISED  CREATED_AT\n", "ID", "PROJECT_ID",
                                "CLOUD_CREDENTIAL_ID", "STATE", width);
  for (const auto& r : rows)
    out += fmt::format("{}  {}  {}  {:<{}}  {:<12}  2026-06-19T13:41:52Z\n", kAssignmentId, kProjectId,
                       kCloudCredentialId, r.state, width, r.materialised ? "true" : "false");
  return out;
}

// Takes head by value so that it can be extended and returned without touching the caller's list.
inline std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string>& extra) {
  head.insert(head.end(), extra.begin(), extra.end());
  return head;
}

}  // namespace ondrik::credentialtest
