/*
 * Lower-cases text one code point at a time, with ASCII on a short path and the rest decoded,
 * looked up in a range table and encoded again.
 */
#include "internal/platform/core/lower.h"

#include <algorithm>
#include <iterator>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/lower_table.gen.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik {

char32_t lowerRune(char32_t r) {
  if (r < 0x80) return static_cast<char32_t>(ascii::toLower(static_cast<char>(r)));
  const auto* end = std::end(detail::kLowerRanges);
  // The first range that ends at or after r.
  const auto* it = std::lower_bound(std::begin(detail::kLowerRanges), end, r,
                                    [](const detail::LowerRange& g, char32_t c) { return g.last < c; });
  // The search needs ranges sorted by last. The remainder skips code points between steps: with
  // first 0x100 and stride 2, 0x102 is mapped but 0x101 comes back as is.
  if (it == end || r < it->first || (r - it->first) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<std::int64_t>(r) + it->delta);
}

std::string lowerText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += ascii::toLower(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 1;
    appendRune(out, lowerRune(decodeRune(s, i, len)));
    i += len;
  }
  return out;
}

}  // namespace ondrik
