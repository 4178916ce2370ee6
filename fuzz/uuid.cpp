// The UUID parser on any text; a UUID read prints in the canonical form,
// which reads back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/codec/values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ondrik::codec::Uuid;
  auto u = Uuid::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!u.has_value()) return 0;
  const auto text = u->str();
  auto again = Uuid::parse(text);
  if (text.size() != 36 || !again.has_value() || *again != *u) std::abort();
  return 0;
}
