#include "internal/platform/codec/json_fast.h"

#include <simdjson.h>

#include <atomic>
#include <bit>
#include <string>

#include "internal/platform/dynload/library.h"

namespace ondrik::codec {
namespace {

constexpr std::size_t kFastMinSize = 1024 * 1024;

std::atomic<FastJsonMode> gMode{FastJsonMode::Auto};

}  // namespace

void setFastJsonMode(FastJsonMode mode) { gMode.store(mode, std::memory_order_relaxed); }
FastJsonMode fastJsonMode() { return gMode.load(std::memory_order_relaxed); }

bool fastJsonValid(std::string_view in) {
  static const bool usable = dynload::simdjson().has_value();
  if (!usable) return false;
  // The parser reads up to SIMDJSON_PADDING bytes past the end: it gets a
  // padded copy, kept for the next document.
  thread_local simdjson::dom::parser parser;
  thread_local std::string padded;
  // Its buffers grow in powers of two: pages of a long list, each a little
  // longer than the last, would otherwise have it allocate anew each time.
  if (parser.capacity() < in.size() &&
      parser.allocate(std::bit_ceil(in.size()), simdjson::DEFAULT_MAX_DEPTH) != simdjson::SUCCESS)
    return false;
  if (padded.capacity() < in.size() + simdjson::SIMDJSON_PADDING)
    padded.reserve(std::bit_ceil(in.size() + simdjson::SIMDJSON_PADDING));
  padded.assign(in);
  padded.append(simdjson::SIMDJSON_PADDING, '\0');
  auto doc = parser.parse(reinterpret_cast<const std::uint8_t*>(padded.data()), in.size(), false);
  return doc.error() == simdjson::SUCCESS;
}

namespace detail {

bool wantFastJson(std::size_t size) {
  switch (fastJsonMode()) {
    case FastJsonMode::Always: return true;
    case FastJsonMode::Never: return false;
    case FastJsonMode::Auto: break;
  }
  return size >= kFastMinSize;
}

}  // namespace detail
}  // namespace ondrik::codec
