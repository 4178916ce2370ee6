#include "internal/platform/codec/json_fast.h"

#include <simdjson.h>

#include <atomic>
#include <string>

#include "internal/platform/dynload/library.h"

namespace ondrik::codec {
namespace {

constexpr std::size_t kFastMinSize = 16 * 1024;
constexpr std::size_t kFastAfterBytes = 1024 * 1024;

std::atomic<FastJsonMode> gMode{FastJsonMode::Auto};
std::atomic<std::size_t> gChecked{0};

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
  const std::size_t before = gChecked.fetch_add(size, std::memory_order_relaxed);
  return size >= kFastMinSize && before + size >= kFastAfterBytes;
}

}  // namespace detail
}  // namespace ondrik::codec
