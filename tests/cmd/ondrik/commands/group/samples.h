// Group and membership documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::grouptest {

// Supplies the fixed ids, request paths and JSON bodies that group tests feed to the fake server
// and compare with requests. The paths and the bodies build on the same ids, so changing one id
// also breaks expected rows spelled out in the tests.
inline constexpr std::string_view kDomain = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
inline constexpr std::string_view kGroup = testkit::kId;
inline constexpr std::string_view kPrincipal = "11111111-2222-4333-8444-555555555555";

// Each path below extends an earlier one, so this order of definitions must stay for the strings
// to be initialised before use.
inline const std::string kGroupsPath = "/v1/admin/groups";
inline const std::string kGroupPath = kGroupsPath + "/" + std::string(kGroup);
inline const std::string kMembersPath = kGroupPath + "/members";
inline const std::string kMemberPath = kMembersPath + "/" + std::string(kPrincipal);

// Doubled braces are how fmt writes a literal brace; the single pairs take the arguments in order.
inline std::string groupJson(std::string_view id, std::string_view slug = "platform-admins",
                             std::string_view source = "manual") {
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","display_name":"Platform Admins","domain_id":"{}",)"
      R"("id":"{}","slug":"{}","source":"{}","updated_at":"2026-06-20T08:00:00Z","extra":1}})",
      kDomain, id, slug, source);
}

inline std::string membershipJson(std::string_view principal, std::string_view kind = "user",
                                  std::string_view source = "manual") {
  return fmt::format(R"({{"created_at":"2026-06-19T11:41:52Z","group_id":"{}","principal_id":"{}",)"
                     R"("principal_kind":"{}","source":"{}"}})",
                     kGroup, principal, kind, source);
}

}  // namespace ondrik::grouptest
