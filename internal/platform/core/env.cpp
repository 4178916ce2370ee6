/*
 * Builds lookups over the live process environment, read afresh on each call, or over no variables
 * at all.
 */
#include "internal/platform/core/env.h"

#include <unistd.h>

#include <cstdlib>

namespace ondrik {

EnvLookup processEnv() {
  return EnvLookup(
      [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise.
        const char* v = std::getenv(std::string(name).c_str());
        if (v == nullptr) return std::nullopt;
        return std::string(v);
      },
      [] {
        std::vector<std::string> all;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) all.emplace_back(*e);
        return all;
      });
}

EnvLookup emptyEnv() {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

}  // namespace ondrik
