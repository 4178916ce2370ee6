// A second syntax check for long JSON documents: simdjson's validating
// parser, opened at first use (dynload). It only ever says "valid": a text it
// refuses, or any text while the library cannot be opened, goes to the
// scanner, which alone gives the error texts and also accepts what simdjson
// refuses (invalid UTF-8, nesting past 1,024 levels, numbers out of range).
#pragma once

#include <cstddef>
#include <string_view>

namespace ondrik::codec {

enum class FastJsonMode {
  // Texts of 16 KiB and more once the process has checked 1 MiB of JSON:
  // opening the library costs about what scanning half a MiB does.
  Auto,
  Always,
  Never,
};

// For tests, which run the decoding cases under each mode.
void setFastJsonMode(FastJsonMode mode);
FastJsonMode fastJsonMode();

// Whether simdjson takes `in` as exactly one JSON value; false as well when
// the library cannot be opened.
bool fastJsonValid(std::string_view in);

namespace detail {
// Whether validateJson should ask fastJsonValid first (counts the bytes).
bool wantFastJson(std::size_t size);
}  // namespace detail

}  // namespace ondrik::codec
