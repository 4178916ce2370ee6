// simdjson, the parser behind the codec's check of long JSON documents
// (codec/json_fast.cpp). Its parser classes are inline in the header and
// reach the library through the active implementation; the header's own
// number parsing (compiled in, unused by the codec, kept by unoptimised
// builds) names the library's float reader. Those are the functions defined
// here. Unlike libcurl's, they are called only after simdjson() said the
// library is usable: the codec keeps its own scanner for every other case.
#include <simdjson.h>

#include "internal/platform/dynload/library.h"

namespace ondrik::dynload {
namespace {

using ActiveFn = simdjson::internal::atomic_ptr<const simdjson::implementation>& (*)();
using FromCharsFn = double (*)(const char*) noexcept;
using FromCharsEndFn = double (*)(const char*, const char*) noexcept;

struct Api {
  Library lib{"libsimdjson.so.14"};
  ActiveFn active = nullptr;
  FromCharsFn fromChars = nullptr;
  FromCharsEndFn fromCharsEnd = nullptr;
  Api() {
    lib.bind(active, "_ZN8simdjson25get_active_implementationEv");
    lib.bind(fromChars, "_ZN8simdjson8internal10from_charsEPKc");
    lib.bind(fromCharsEnd, "_ZN8simdjson8internal10from_charsEPKcS2_");
  }
};

}  // namespace

Result<void> simdjson() { return table<Api>().lib.status(); }

}  // namespace ondrik::dynload

namespace simdjson {

internal::atomic_ptr<const implementation>& get_active_implementation() {
  const auto* api = ondrik::dynload::usable<ondrik::dynload::Api>();
  if (api != nullptr) return api->active();
  // Not reached through the codec; a null implementation for anyone else.
  static internal::atomic_ptr<const implementation> none{nullptr};
  return none;
}

double internal::from_chars(const char* first) noexcept {
  const auto* api = ondrik::dynload::usable<ondrik::dynload::Api>();
  return api != nullptr ? api->fromChars(first) : 0.0;
}

double internal::from_chars(const char* first, const char* end) noexcept {
  const auto* api = ondrik::dynload::usable<ondrik::dynload::Api>();
  return api != nullptr ? api->fromCharsEnd(first, end) : 0.0;
}

}  // namespace simdjson
