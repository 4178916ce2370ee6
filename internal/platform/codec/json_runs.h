// Runs of JSON string bytes that need no attention, for the reader and the
// writer: most of a document is such runs, so they are skipped sixteen bytes
// at a time where the processor allows.
#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrik::codec::detail {

// What ends a run besides a quote and a backslash.
enum RunStop : unsigned {
  kStopHigh = 1,     // a byte from 0x80 (one of a multi-byte sequence)
  kStopControl = 2,  // a byte up to 0x1F
  kStopHtml = 4,     // '<', '>' and '&', which the writer escapes
};

// The first byte from `p` that ends a run, or `end`.
template <unsigned stops>
const char* runEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    if constexpr ((stops & kStopControl) != 0) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    if constexpr ((stops & kStopHtml) != 0) {
      for (const char c : {'<', '>', '&'}) stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    int bits = _mm_movemask_epi8(stop);
    if constexpr ((stops & kStopHigh) != 0) bits |= _mm_movemask_epi8(v);
    if (bits != 0) return p + __builtin_ctz(static_cast<unsigned>(bits));
    p += 16;
  }
#endif
  static constexpr auto kStops = [] {
    std::array<bool, 256> t{};
    t['"'] = t['\\'] = true;
    for (int c = 0; c < 256; ++c) {
      if ((stops & kStopHigh) != 0 && c >= 0x80) t[static_cast<std::size_t>(c)] = true;
      if ((stops & kStopControl) != 0 && c < 0x20) t[static_cast<std::size_t>(c)] = true;
    }
    if ((stops & kStopHtml) != 0) t['<'] = t['>'] = t['&'] = true;
    return t;
  }();
  while (p < end && !kStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace ondrik::codec::detail
