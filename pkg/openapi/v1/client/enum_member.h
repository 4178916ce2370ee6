// Membership test behind every enumeration's Valid: the whole value against
// each member, exact and case-sensitive.
#pragma once

#include <span>
#include <string_view>

namespace ondrik::client {

inline bool isEnumMember(std::string_view value, std::span<const std::string_view> members) {
  for (std::string_view m : members)
    if (value == m) return true;
  return false;
}

}  // namespace ondrik::client
