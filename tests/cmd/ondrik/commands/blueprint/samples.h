// Blueprint documents as the control plane sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/ids.h"

namespace ondrik::blueprinttest {

inline constexpr std::string_view kBlueprint = testkit::kId;

inline std::string blueprintPath() { return fmt::format("/v1/blueprints/{}", kBlueprint); }

// One version; `kinds` is the raw JSON array text.
inline std::string versionJson(std::string_view version, std::string_view kinds = R"(["aws","gcp"])") {
  return fmt::format(
      R"({{"created_at":"2026-06-19T13:41:52.5+02:00","injection_strategy":"helm-values",)"
      R"("parameter_schema":[{{"default":3,"name":"replicas","required":false,"type":"integer"}}],)"
      R"("provider_kinds":{},"version":"{}"}})",
      kinds, version);
}

// One Blueprint; `versions` is the raw JSON member (with its key) or empty
// for none.
inline std::string blueprintJson(std::string_view id, std::string_view versions = "",
                                 std::string_view slug = "k8s-cluster") {
  return fmt::format(
      R"({{"created_at":"2026-06-01T09:00:00Z","display_name":"Kubernetes cluster","id":"{}","slug":"{}",)"
      R"("status":"active","updated_at":"2026-06-02T09:00:00Z"{}}})",
      id, slug, versions.empty() ? "" : fmt::format(",{}", versions));
}

inline std::string versionsMember(const std::vector<std::string>& versions) {
  std::string items;
  for (const auto& v : versions) items += (items.empty() ? "" : ",") + v;
  return fmt::format(R"("versions":[{}])", items);
}

}  // namespace ondrik::blueprinttest
