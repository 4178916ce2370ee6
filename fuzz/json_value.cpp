// The JSON reader on any bytes: the syntax check and the generic value
// decoder. A value that was read is written again, and the text written must
// read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ondrik::codec::JsonValue;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (!ondrik::codec::validateJson(in).has_value()) return 0;
  JsonValue v;
  if (!ondrik::codec::decodeJson(in, v).has_value()) return 0;
  auto text = ondrik::codec::encodeJson(v);
  if (!text.has_value()) std::abort();
  JsonValue again;
  if (!ondrik::codec::decodeJson(*text, again).has_value() || !(again == v)) std::abort();
  return 0;
}
