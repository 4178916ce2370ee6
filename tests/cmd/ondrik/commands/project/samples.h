// Project documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::projecttest {

inline constexpr std::string_view kDomain = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
// kWebRow spells this id out again, so the two must change together.
inline constexpr std::string_view kProject = testkit::kId;

// One Project of kDomain, created at 2026-06-19T13:41:52.5+02:00.
inline std::string projectJson(std::string_view id, std::string_view slug, std::string_view name = "Web Tier") {
  // Doubled braces are fmt's escape for literal ones. The arguments go in unescaped, so they must
  // need no JSON quoting. The "later" member is one that the expected outputs leave out.
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","description":"front end","domain_id":"{}","id":"{}",)"
      R"("name":"{}","slug":"{}","sub_range_cidr":"10.20.1.0/24","updated_at":"2026-06-20T08:00:00Z","later":1}})",
      kDomain, id, name, slug);
}

// Padded for 36-character ids, slugs of up to 4 characters and names of up to 12; longer values
// need another header.
inline const std::string kHeader = "ID                                    DOMAIN                                SLUG  DISPLAY_NAME  CREATED_AT\n";
inline const std::string kWebRow =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  web   Web Tier      2026-06-19T11:41:52Z\n";

}  // namespace ondrik::projecttest
