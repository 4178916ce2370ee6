// URL parsing and resolution on any text: up to the first newline the base,
// after it the reference. Both parsers (the request builders' and the one over
// libcurl) see both texts; the parsed forms are reassembled and resolved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/httpx/url.h"

namespace {

void reassemble(const ondrik::httpx::url::URL& u) {
  (void)u.str();
  (void)u.escapedPath();
  (void)u.escapedFragment();
  if (u.user) (void)u.user->str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace url = ondrik::httpx::url;
  namespace httpx = ondrik::httpx;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view baseText = in;
  std::string_view refText;
  if (auto nl = in.find('\n'); nl != std::string_view::npos) {
    baseText = in.substr(0, nl);
    refText = in.substr(nl + 1);
  }
  auto base = url::parse(baseText, nullptr);
  auto ref = url::parse(refText, nullptr);
  if (base.has_value()) {
    reassemble(*base);
    if (ref.has_value()) {
      reassemble(*ref);
      reassemble(base->resolveReference(*ref));
    }
    if (auto r = base->parseRef(refText, nullptr); r.has_value()) reassemble(*r);
  }
  (void)url::pathEscape(refText);
  (void)url::queryEscape(refText);

  const std::string b(baseText);
  (void)httpx::urlScheme(b);
  (void)httpx::splitUrl(b, nullptr);
  (void)httpx::resolveReference(b, std::string(refText));
  (void)httpx::redactUrl(b);
  return 0;
}
