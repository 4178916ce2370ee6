// BlueprintParameter_Default: the default value of a blueprint parameter,
// one of a boolean (alternative 0), a 64-bit integer (1) or a text (2),
// held as the raw JSON text it arrived or was set in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"

namespace ondrik::client {

class BlueprintParameter_Default : public codec::RawJson {
 public:
  static constexpr std::string_view TypeName = "BlueprintParameter_Default";

  // The held text read as the alternative; fails when it holds another one,
  // nothing, or (for the integer) a number with a fraction, an exponent or
  // out of range.
  [[nodiscard]] Result<bool> AsBlueprintParameterDefault0() const;
  [[nodiscard]] Result<std::int64_t> AsBlueprintParameterDefault1() const;
  [[nodiscard]] Result<std::string> AsBlueprintParameterDefault2() const;

  // Replace the held text with the JSON encoding of the value.
  Result<void> FromBlueprintParameterDefault0(bool v);
  Result<void> FromBlueprintParameterDefault1(std::int64_t v);
  Result<void> FromBlueprintParameterDefault2(std::string_view v);

  // JSON merge of the encoded value into the held text (an empty union
  // counts as {}); on a failure the union is left holding nothing.
  Result<void> MergeBlueprintParameterDefault0(bool v);
  Result<void> MergeBlueprintParameterDefault1(std::int64_t v);
  Result<void> MergeBlueprintParameterDefault2(std::string_view v);

  // The held text as it stands, "null" when nothing is held.
  [[nodiscard]] Result<std::string> MarshalJSON() const;
  // Keeps a copy of the value's exact text; never fails.
  Result<void> UnmarshalJSON(std::string_view data);

  friend bool operator==(const BlueprintParameter_Default& a, const BlueprintParameter_Default& b) {
    return a.raw == b.raw;
  }

 private:
  Result<void> merge(const std::string& patch);
};

// JSON merge of `patch` into `target` (objects merged key by key, other
// values replaced, an absent side counting as {}), written compactly with
// object keys sorted and numbers as written.
[[nodiscard]] Result<std::string> jsonMerge(std::string_view target, std::string_view patch);

}  // namespace ondrik::client
