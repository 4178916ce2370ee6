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

inline std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : std::string(sep)) + p;
  return s;
}

inline std::string topologyJson(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  return fmt::format(R"({{"domain_id":"{}","edges":[{}],"generated_at":"2026-06-19T13:41:52.5+02:00","nodes":[{}]}})",
                     kDomain, joined(edges, ","), joined(nodes, ","));
}

// The same as --output json prints them: a node without the members the
// client does not know, an edge with relay_node_id always written, and a
// snapshot of at least one node and one edge.
inline std::string nodeOut(int n, std::string_view ip, std::string_view reach) {
  return fmt::format(
      "    {{\n"
      "      \"mesh_ip\": \"{}\",\n"
      "      \"node_id\": \"{}\",\n"
      "      \"reachability\": \"{}\"\n"
      "    }}",
      ip, nthId(n), reach);
}

inline std::string edgeOut(int from, int to, int relay = -1) {
  return fmt::format(
      "    {{\n"
      "      \"mode\": \"{}\",\n"
      "      \"relay_node_id\": {},\n"
      "      \"source_node_id\": \"{}\",\n"
      "      \"status\": \"healthy\",\n"
      "      \"target_node_id\": \"{}\"\n"
      "    }}",
      relay > 0 ? "relayed" : "direct", relay > 0 ? "\"" + nthId(relay) + "\"" : "null", nthId(from), nthId(to));
}

inline std::string topologyOut(const std::vector<std::string>& nodes, const std::vector<std::string>& edges) {
  return fmt::format(
      "{{\n"
      "  \"domain_id\": \"{}\",\n"
      "  \"edges\": [\n{}\n  ],\n"
      "  \"generated_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
      "  \"nodes\": [\n{}\n  ]\n"
      "}}\n",
      kDomain, joined(edges, ",\n"), joined(nodes, ",\n"));
}

}  // namespace ondrik::meshtest
