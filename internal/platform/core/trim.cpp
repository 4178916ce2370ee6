/*
 * Trims in one forward pass that notes where the first non-blank character starts and the last one
 * ends; the result is a view, valid only while the caller's bytes live.
 */
#include "internal/platform/core/trim.h"

#include "internal/platform/core/strfmt.h"

namespace ondrik {

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  // These values mean nothing found yet, so empty or blank text yields an empty view.
  size_t start = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    // An invalid byte decodes as U+FFFD with length 1 and is not white space.
    if (!isSpaceRune(decodeRune(s, i, len))) {
      if (start == s.size()) start = i;
      end = i + len;
    }
    i += len;
  }
  if (start >= end) return {};
  return s.substr(start, end - start);
}

}  // namespace ondrik
