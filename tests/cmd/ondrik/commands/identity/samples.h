// Identity and invitation documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::identitytest {

inline constexpr std::string_view kDomain = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
inline constexpr std::string_view kPrincipal = testkit::kId;
inline constexpr std::string_view kInvitation = "11111111-2222-4333-8444-555555555555";

inline const std::string kIdentitiesPath = fmt::format("/v1/domains/{}/identities", kDomain);
inline const std::string kInvitationsPath = fmt::format("/v1/domains/{}/invitations", kDomain);

// One identity of a list page, created at 2026-06-19T13:41:52.5+02:00.
inline std::string summaryJson(std::string_view id, std::string_view kind = "user",
                               std::string_view name = "Jane Doe") {
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","display_name":"{}","domain_id":"{}",)"
      R"("external_subject_pseudonym":"ps-{}","id":"{}","kind":"{}","extra":true}})",
      name, kDomain, id.substr(id.size() - 2), id, kind);
}

// One invitation as CreateInvitation answers it; `extra` is spliced in
// front of the record's keys.
inline std::string invitationJson(std::string_view extra = "") {
  return fmt::format(
      R"({{{}"status":"pending","id":"{}","expires_at":"2026-06-26T13:41:52.123+02:00",)"
      R"("external_subject_pseudonym":"ps-jane","domain_id":"{}","created_at":"2026-06-19T11:41:52Z",)"
      R"("invite_url":"https://ignored.example"}})",
      extra, kInvitation, kDomain);
}

}  // namespace ondrik::identitytest
