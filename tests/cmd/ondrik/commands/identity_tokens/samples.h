// API and service token documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::tokentest {

inline constexpr std::string_view kTokenId = testkit::kId;
inline constexpr std::string_view kUserRef = "user:11111111-2222-4333-8444-555555555555";
inline const std::string kTokenPath = "/v1/auth/tokens/" + std::string(kTokenId);

// A plaintext and a client secret that may show only where a command prints them.
inline constexpr std::string_view kCanaryToken = "kvn_prod_canary-plaintext-93c1";
inline constexpr std::string_view kCanarySecret = "canary-client-secret-4b7d";

inline std::string issueJson(std::string_view plaintext = kCanaryToken) {
  return fmt::format(
      R"({{"env_prefix":"prod","expires_at":"2026-07-01T14:00:00.75+02:00","id":"{}","plaintext":"{}"}})", kTokenId,
      plaintext);
}

inline std::string rotateJson() {
  return fmt::format(
      R"({{"env_prefix":"dev","expires_at":"2026-08-01T00:00:00Z","id":"{}","plaintext":"{}",)"
      R"("rotation_deadline":"2026-07-02T09:30:00-01:00"}})",
      kTokenId, kCanaryToken);
}

}  // namespace ondrik::tokentest
