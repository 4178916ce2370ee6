// The JSON reader on any bytes: the syntax check and the generic value
// decoder. A value that was read is written again, and the text written must
// read back to the same value. simdjson's check, which stands in front of
// the scanner for long texts, may refuse what the scanner takes but never
// take what the scanner refuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/codec/json_fast.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ondrik::codec::JsonValue;
  ondrik::codec::setFastJsonMode(ondrik::codec::FastJsonMode::Never);
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool scanned = ondrik::codec::validateJson(in).has_value();
  if (ondrik::codec::fastJsonValid(in) && !scanned) std::abort();
  if (!scanned) return 0;
  JsonValue v;
  if (!ondrik::codec::decodeJson(in, v).has_value()) return 0;
  auto text = ondrik::codec::encodeJson(v);
  if (!text.has_value()) std::abort();
  JsonValue again;
  if (!ondrik::codec::decodeJson(*text, again).has_value() || !(again == v)) std::abort();
  return 0;
}
