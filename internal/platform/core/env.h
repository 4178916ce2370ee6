// Environment lookup handed down from the process entry, so that code never
// reads the process environment behind the caller's back (tests pass maps).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ondrik {

// Name -> value, or nothing when the variable is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
EnvLookup processEnv();
// A lookup that finds no variable.
EnvLookup emptyEnv();
// A lookup over a fixed map (tests).
EnvLookup mapEnv(std::map<std::string, std::string> vars);

}  // namespace ondrik
