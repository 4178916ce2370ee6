// What the policy family's verbs share: the Project scope flag, the revision
// document flag, the family reader and the Policy payloads. The revision
// verbs (revisions, diff, dry-run) stand on the same pieces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/commands/policy_yaml.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

// "policy: read body: ...", "policy: parse response: ...".
inline constexpr BodyReader readPolicyBody{"policy"};

// --revision-yaml, required (update, dry-run).
cli::StringFlag policyAddRevisionYAMLFlag(cli::Command& cmd);

// The one row every Policy command prints for a Policy.
output::Row policyRow(const client::Policy& p);

struct policyTable {
  static std::vector<std::string> Headers() {
    return {"ID", "SLUG", "DISPLAY_NAME", "HEAD_REVISION_ID", "PROJECT_ID", "UPDATED_AT"};
  }
  static constexpr auto Row = policyRow;
};

using policyPayload = recordPayload<client::Policy, policyTable>;
using policyListPayload = listPayload<client::PolicyListResponse, policyTable>;

}  // namespace ondrik::commands
