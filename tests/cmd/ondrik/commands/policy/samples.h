// Policy documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::policytest {

// Supplies the fixed identifiers, the request path and the JSON response that the policy tests
// share, all built from the same constants so that path, body and expected output agree.
inline constexpr std::string_view kProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
inline constexpr std::string_view kPolicy = testkit::kId;
inline constexpr std::string_view kHead = "11111111-2222-4333-8444-555555555555";

inline std::string policyPath() { return fmt::format("/v1/projects/{}/policies/{}", kProject, kPolicy); }

// One Policy; `displayName` is the raw JSON member text or empty for none.
inline std::string policyJson(std::string_view id, std::string_view slug,
                              std::string_view displayName = R"("display_name":"Web tier",)") {
  // Doubled braces are literal ones in fmt. The displayName text must bring its own trailing
  // comma, as it is pasted in before "head". The head id and the policy id each fill two places,
  // and "extra" is a member beyond the policy's own fields.
  return fmt::format(
      R"({{"created_at":"2026-06-01T09:00:00Z",{}"head":{{"created_at":"2026-06-02T10:00:00Z",)"
      R"("created_by":"22222222-3333-4444-8555-666666666666","id":"{}","policy_id":"{}",)"
      R"("rules":[{{"action":"allow","destination_cidr":"10.0.2.0/24","protocol":"tcp","source_cidr":"10.0.1.0/24"}}],)"
      R"("selector":{{"destination":"role=db","source":"role=web"}}}},"head_revision_id":"{}","id":"{}",)"
      R"("project_id":"{}","slug":"{}","updated_at":"2026-06-19T13:41:52.75+02:00","extra":1}})",
      displayName, kHead, id, kHead, id, kProject, slug);
}

}  // namespace ondrik::policytest
