// Executions as the control plane sends them, for the action and exec-log
// tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::executiontest {

inline constexpr std::string_view kProject = testkit::kId;
inline constexpr std::string_view kExecution = "00000000-0000-4000-8000-000000000007";

// One target; `outputRef` is the JSON of its output_ref, or empty for none.
inline std::string targetJson(std::string_view outputRef = "", int node = 1) {
  std::string ref = outputRef.empty() ? "" : fmt::format(R"("output_ref":{},)", outputRef);
  return fmt::format(R"({{"created_at":"2026-06-19T10:00:00Z","node_id":"{}",{})"
                     R"("status":"succeeded","updated_at":"2026-06-19T10:00:05Z"}})",
                     testkit::nthId(node), ref);
}

// One Execution of the project with the given targets, created at
// 2026-06-19T13:41:52.5+02:00.
inline std::string executionJson(const std::vector<std::string>& targets, std::string_view id = kExecution,
                                 std::string_view type = "builtin") {
  return fmt::format(R"({{"action":"restart-agent","created_at":"2026-06-19T13:41:52.5+02:00",)"
                     R"("domain_id":"00000000-0000-4000-8000-000000000001","id":"{}","project_id":"{}",)"
                     R"("status":"started","targets":[{}],"type":"{}","updated_at":"2026-06-19T12:00:00Z"}})",
                     id, kProject, fmt::join(targets, ","), type);
}

}  // namespace ondrik::executiontest
