// Record decoding on any bytes, into generated records that between them hold
// every kind of member: UUIDs, times, base64 bytes, integers, enumerations,
// unions, generic JSON values, maps, nullable and nested lists. Every record
// read is written as JSON and as YAML, and its JSON reads back to the same
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/client.h"

namespace {

template <class Rec>
void roundTrip(std::string_view in) {
  Rec first{};
  if (!ondrik::codec::decodeJson(in, first).has_value()) return;
  auto text = ondrik::codec::encodeJson(first);
  if (!text.has_value()) std::abort();
  Rec second{};
  if (!ondrik::codec::decodeJson(*text, second).has_value()) std::abort();
  auto again = ondrik::codec::encodeJson(second);
  if (!again.has_value() || *again != *text) std::abort();
  if (!ondrik::codec::encodeYaml(second).has_value()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace client = ondrik::client;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  roundTrip<client::ApprovalList>(in);
  roundTrip<client::CloudCredentialResponse>(in);
  roundTrip<client::CloudCredentialIssueRequest>(in);
  roundTrip<client::BlueprintVersionResponse>(in);
  roundTrip<client::DomainList>(in);
  return 0;
}
