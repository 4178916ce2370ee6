// The duration parser of flag values on any text; a duration read prints as
// a text that reads back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/cli/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cli = ondrik::cli;
  auto d = cli::parseDuration(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!d.has_value()) return 0;
  const auto text = cli::formatDuration(*d);
  auto again = cli::parseDuration(text);
  if (!again.has_value() || *again != *d) std::abort();
  return 0;
}
