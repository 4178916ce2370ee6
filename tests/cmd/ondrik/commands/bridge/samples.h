// Bridge documents as the control plane sends them, and the command lines
// that address one bridge Resource.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"

namespace ondrik::bridgetest {

inline constexpr std::string_view kProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
inline constexpr std::string_view kResource = testkit::kId;
inline constexpr std::string_view kItem = "11111111-2222-4333-8444-555555555555";
inline constexpr std::string_view kNode = "aaaabbbb-3333-4444-8555-6666666666ff";

// /v1/projects/<p>/resources/<r>/bridge/<tail>
inline std::string bridgePath(std::string_view tail) {
  return fmt::format("/v1/projects/{}/resources/{}/bridge/{}", kProject, kResource, tail);
}

// "bridge <words...> --project-id <p> --resource-id <r> <extra...>"
inline std::vector<std::string> bridgeArgs(std::vector<std::string> words, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"bridge"};
  args.insert(args.end(), words.begin(), words.end());
  args.insert(args.end(), {"--project-id", std::string(kProject), "--resource-id", std::string(kResource)});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

inline std::string relayJson(bool enabled, int port) {
  return fmt::format(
      R"({{"created_at":"2026-06-01T09:00:00Z","enabled":{},"listen_port":{},"resource_id":"{}",)"
      R"("updated_at":"2026-06-19T13:41:52.5+02:00","unknown":1}})",
      enabled ? "true" : "false", port, kResource);
}

inline std::string providerJson(std::string_view slug, std::string_view kind = "wireguard") {
  return fmt::format(
      R"({{"auth_secret_ref":"vault://bridge/wg","created_at":"2026-06-01T09:00:00Z","id":"{}",)"
      R"("interface_name":"wg0","kind":"{}","listen_port":51820,"max_peers":250,)"
      R"("routing_policy":{{"mode":"split"}},"slug":"{}","updated_at":"2026-06-19T11:41:52Z"}})",
      kItem, kind, slug);
}

// `acme` is the raw member text or empty for none.
inline std::string ruleJson(std::string_view slug, std::string_view acme = R"("acme_account_ref":"acme://le",)") {
  return fmt::format(
      R"({{{}"created_at":"2026-06-01T09:00:00Z","id":"{}","slug":"{}","sni_host":"app.example.com",)"
      R"("target_node_id":"{}","target_port":8443,"updated_at":"2026-06-19T11:41:52Z"}})",
      acme, kItem, slug, kNode);
}

// `subnets` is the raw JSON array text.
inline std::string tunnelJson(std::string_view slug, std::string_view subnets = R"(["10.0.0.0/24","10.1.0.0/24"])") {
  return fmt::format(
      R"({{"allowed_subnets":{},"auth_secret_ref":"vault://s2s/hq","created_at":"2026-06-01T09:00:00Z",)"
      R"("id":"{}","kind":"ipsec","remote_host":"vpn.hq.example","remote_port":500,)"
      R"("routing_policy":"egress_only","slug":"{}","updated_at":"2026-06-19T11:41:52Z"}})",
      subnets, kItem, slug);
}

// One read (list or get) answered 200 with `body`, and its whole output.
struct ReadCase {
  const char* name;
  std::vector<std::string> root;   // root flags in front (--output json)
  std::vector<std::string> words;  // below "bridge", before the identifiers
  std::string path;
  std::string body;
  std::string out;
};

inline void expectReads(const std::vector<ReadCase>& cases) {
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    auto args = bridgeArgs(c.words);
    args.insert(args.begin(), c.root.begin(), c.root.end());
    rows.push_back(
        {.name = c.name, .args = args, .answers = {{"GET", c.path, testkit::json(200, c.body)}}, .out = c.out});
  }
  testkit::expectRuns(rows);
}

}  // namespace ondrik::bridgetest
