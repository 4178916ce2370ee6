// The YAML document reader on any bytes. What it accepts is JSON text that
// the JSON reader accepts, and it is decoded into the record the policy
// commands send.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/codec/yaml_reader.h"
#include "pkg/openapi/v1/client/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto json = ondrik::codec::yamlDocumentToJson(in, std::size_t{1} << 20);
  if (!json.has_value()) return 0;
  if (!ondrik::codec::validateJson(*json).has_value()) std::abort();
  ondrik::client::PolicyUpdateRequest body{};
  (void)ondrik::codec::decodeJson(*json, body);
  return 0;
}
