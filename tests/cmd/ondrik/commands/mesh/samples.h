// Mesh topology snapshots as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::meshtest {

using testkit::nthId;  // the id of the n-th made-up Node

inline constexpr std::string_view kDomain = testkit::kId;

inline std::string topologyPath() { return fmt::format("/v1/domains/{}/mesh/topology", kDomain); }

inline std::string nodeJson(int n, std::string_view ip, std::string_view reach) {
  return fmt::format(R"({{"mesh_ip":"{}","node_id":"{}","reachability":"{}","extra":1}})", ip, nthId(n), reach);
}

// relay < 0: a direct edge with relay_node_id null; relay == 0: the key left out.
inline std::string edgeJson(int from, int to, int relay = -1) {
  std::string relayMember = relay < 0    ? R"("relay_node_id":null,)"
                            : relay == 0 ? ""
                                         : fmt::format(R"("relay_node_id":"{}",)", nthId(relay));
  return fmt::format(R"({{"mode":"{}",{}"source_node_id":"{}","status":"healthy","target_node_id":"{}"}})",
                     relay > 0 ? "relayed" : "direct", relayMember, nthId(from), nthId(to));
}

inline std::string topologyJson(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += (s.empty() ? "" : ",") + e;
    return s;
  };
  return fmt::format(R"({{"domain_id":"{}","edges":[{}],"generated_at":"2026-06-19T13:41:52.5+02:00","nodes":[{}]}})",
                     kDomain, join(edges), join(nodes));
}

}  // namespace ondrik::meshtest
