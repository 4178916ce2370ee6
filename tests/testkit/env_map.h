// A run's environment as a fixed map: what the tests hand to runMain and to
// whatever takes an EnvLookup, in place of the process's environment.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/env.h"

namespace ondrik::testkit {

// Looks names up in `vars` and lists them as "NAME=value", as the process
// environment lists its own.
inline EnvLookup mapEnv(std::map<std::string, std::string> vars) {
  auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(vars));
  return EnvLookup(
      [shared](std::string_view name) -> std::optional<std::string> {
        auto it = shared->find(std::string(name));
        if (it == shared->end()) return std::nullopt;
        return it->second;
      },
      [shared] {
        std::vector<std::string> all;
        for (const auto& [k, v] : *shared) all.push_back(k + "=" + v);
        return all;
      });
}

}  // namespace ondrik::testkit
