// Lower case of free text by Unicode's simple lower-case mapping (one code
// point for one, the same whatever the locale): "É" gives "é", "Σ" gives "σ"
// (never the final form), "İ" gives "i", the Kelvin sign gives "k".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrik {

// The simple lower-case mapping of `r`; `r` itself when it has none.
char32_t lowerRune(char32_t r);

// `s` with every character lower-cased; each byte that is not part of valid
// UTF-8 becomes U+FFFD.
std::string lowerText(std::string_view s);

namespace detail {
// Every stride-th code point from first to last lower-cases to itself plus
// delta.
struct LowerRange {
  std::uint32_t first;
  std::uint32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};
}  // namespace detail

}  // namespace ondrik
