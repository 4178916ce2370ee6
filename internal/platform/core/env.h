// Environment lookup handed down from the process entry, so that code never
// reads the process environment behind the caller's back (tests pass maps).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ondrik {

// Name -> value, or nothing when the variable is not set; and, for a child
// process's environment, every variable as "NAME=value".
class EnvLookup {
 public:
  using Get = std::function<std::optional<std::string>(std::string_view name)>;
  using List = std::function<std::vector<std::string>()>;

  EnvLookup() = default;
  EnvLookup(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  // A lookup alone lists nothing.
  template <class F>
    requires std::is_invocable_r_v<std::optional<std::string>, F, std::string_view>
  EnvLookup(F get) : get_(std::move(get)) {}  // NOLINT(google-explicit-constructor)
  EnvLookup(Get get, List list) : get_(std::move(get)), list_(std::move(list)) {}

  std::optional<std::string> operator()(std::string_view name) const {
    if (!get_) return std::nullopt;
    return get_(name);
  }
  std::vector<std::string> entries() const { return list_ ? list_() : std::vector<std::string>{}; }
  explicit operator bool() const { return static_cast<bool>(get_); }

 private:
  Get get_;
  List list_;
};

// The real process environment.
EnvLookup processEnv();
// A lookup that finds no variable.
EnvLookup emptyEnv();

}  // namespace ondrik
