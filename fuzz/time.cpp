// The RFC 3339 time parser on any text; every time read prints, in the form
// sent to the server and printed as JSON, a text that reads back to the same
// instant and offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/codec/values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ondrik::codec::Time;
  auto t = Time::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t.has_value()) return 0;
  (void)t->str();
  (void)Time(t->unixSeconds(), t->nanos()).str();  // in UTC
  auto wire = t->strictStr();
  if (!wire.has_value()) std::abort();
  auto again = Time::parse(*wire);
  if (!again.has_value() || !(*again == *t)) std::abort();
  return 0;
}
