// Domain documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::domaintest {

inline constexpr std::string_view kAcmeId = testkit::kId;

// One Domain; `id` canonical, created at 2026-06-19T13:41:52.5+02:00.
inline std::string domainJson(std::string_view id, std::string_view slug, std::string_view name = "Acme Corp") {
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","id":"{}","mesh_cidr":"10.20.0.0/16","name":"{}",)"
      R"("reachability":{{"heartbeat_interval":"30s","stale_after":"2m","unreachable_after":"10m"}},)"
      R"("slug":"{}","updated_at":"2026-06-20T08:00:00Z","unknown_key":true}})",
      id, name, slug);
}

// The id of the n-th made-up Domain.

}  // namespace ondrik::domaintest
