// IdP binding documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::idptest {

inline constexpr std::string_view kBindingId = testkit::kId;
inline constexpr std::string_view kDomainId = "11111111-2222-4333-8444-555555555555";
inline const std::string kBindingPath = "/v1/admin/idp/" + std::string(kBindingId);

// A secret reference that must never show unless revealed.
inline constexpr std::string_view kCanaryRef = "vault://idp/canary-ref-5e1f";

// One binding with `ref` as its secret reference; `extra` holds further
// members (with a trailing comma), such as claim mappings.
inline std::string bindingJson(std::string_view ref, std::string_view extra = "", std::string_view id = kBindingId) {
  return fmt::format(
      R"({{{}"client_id":"ondrik-cli","client_secret_ref":"{}","created_at":"2026-06-19T13:41:52.5+02:00",)"
      R"("discovery_url":"https://idp.example/.well-known/openid-configuration","domain_id":"{}","id":"{}",)"
      R"("issuer":"https://idp.example","jit_policy":"allow","status":"active","updated_at":"2026-06-20T08:00:00Z",)"
      R"("unknown_key":"ignored"}})",
      extra, ref, kDomainId, id);
}

}  // namespace ondrik::idptest
