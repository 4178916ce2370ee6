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
  // Texts of 1 MiB and more. The parser checks twice as fast as the
  // scanner, but opening it costs what scanning half a MiB does, and it
  // holds about 2.5 MiB (its buffers, a padded copy, the libraries it
  // maps) for as long as the process runs: for the pages of a long --all
  // walk (about 300 KiB each) that is more memory than the walk's own,
  // for some 5% of its time.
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
// Whether validateJson should ask fastJsonValid first.
bool wantFastJson(std::size_t size);
}  // namespace detail

}  // namespace ondrik::codec
