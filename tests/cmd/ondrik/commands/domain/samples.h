// Domain documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace ondrik::domaintest {

inline constexpr std::string_view kAcmeId = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";

// One Domain; `id` canonical, created at 2026-06-19T13:41:52.5+02:00.
inline std::string domainJson(std::string_view id, std::string_view slug, std::string_view name = "Acme Corp") {
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","id":"{}","mesh_cidr":"10.20.0.0/16","name":"{}",)"
      R"("reachability":{{"heartbeat_interval":"30s","stale_after":"2m","unreachable_after":"10m"}},)"
      R"("slug":"{}","updated_at":"2026-06-20T08:00:00Z","unknown_key":true}})",
      id, name, slug);
}

// The id of the n-th made-up Domain.
inline std::string nthId(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }

}  // namespace ondrik::domaintest
