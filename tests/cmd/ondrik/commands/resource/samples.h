// Resource documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::resourcetest {

// The canonical form: lower case with hyphens. Tests type identifiers in other forms and expect
// these in paths and bodies.
inline constexpr std::string_view kProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
// The value is also written out in kProvisionedRow and in expected lines of the tests, which must
// change along with it.
inline constexpr std::string_view kResource = testkit::kId;
inline constexpr std::string_view kVersion = "11111111-2222-4333-8444-555555555555";
inline constexpr std::string_view kCredential = "22222222-3333-4444-8555-666666666666";

// The collection lies under its project, but a single Resource is addressed by its own identifier
// alone.
inline std::string resourcesPath() { return fmt::format("/v1/projects/{}/resources", kProject); }
inline std::string resourcePath() { return fmt::format("/v1/resources/{}", kResource); }

// A provisioned Resource in `phase`, created at 2026-06-19T13:41:52.5+02:00.
inline std::string provisionedJson(std::string_view phase = "Provisioning") {
  // Doubled braces are literal ones for fmt. The +02:00 offset and the half second are there to be
  // converted: the table shows 11:41:52Z.
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","domain_id":"33333333-4444-4555-8666-777777777777",)"
      R"("id":"{}","kind":"k8s-cluster","origin":"provisioned","project_id":"{}",)"
      R"("provisioning":{{"phase":"{}","provisioned_resource_id":"44444444-5555-4666-8777-888888888888"}},)"
      R"("updated_at":"2026-06-20T08:00:00Z","later":true}})",
      kResource, kProject, phase);
}

// An adopted Resource: no provisioning record.
inline std::string adoptedJson(std::string_view id) {
  // The identifier is a parameter so that a list can hold this Resource beside the provisioned one
  // under a different id.
  return fmt::format(
      R"({{"created_at":"2026-06-01T09:00:00Z","domain_id":"33333333-4444-4555-8666-777777777777",)"
      R"("external_ref":"arn:aws:ec2:eu-west-1:1:instance/i-1","id":"{}","kind":"vm","origin":"adopted",)"
      R"("project_id":"{}","updated_at":"2026-06-01T09:00:00Z"}})",
      id, kProject);
}

// Spaced for a table whose one row is kProvisionedRow: PHASE is as wide as "Provisioning". Another
// phase, such as "Ready", or more rows can change the widths and need their own text.
inline const std::string kHeader =
    "ID                                    PROJECT_ID                            KIND         ORIGIN       PHASE         "
    "CREATED_AT\n";
// Matches provisionedJson() with its default phase; the time is in UTC with the fraction dropped.
inline const std::string kProvisionedRow =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  k8s-cluster  provisioned  Provisioning  "
    "2026-06-19T11:41:52Z\n";

}  // namespace ondrik::resourcetest
