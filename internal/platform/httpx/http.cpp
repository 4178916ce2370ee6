/*
 * Holds header fields as a list of name and value pairs, and carries a body limit and a credential
 * sink along in a context. Storing and looking up both pass the name through canonicalHeaderKey,
 * so lookups can compare keys byte for byte. Context values are kept untyped, so the reader under
 * a key must cast to the type its writer stored.
 */
#include "internal/platform/httpx/http.h"

#include "internal/platform/core/ascii.h"

namespace ondrik::httpx {
namespace {
// The keys of the body limit and the credential sink among a context's values.
constexpr char kBodyLimitKey = 0;
// The address is the key, so the two stay distinct though both hold 0.
constexpr char kCredentialSinkKey = 0;
}  // namespace

Context withCredentialSink(const Context& ctx, std::shared_ptr<const CredentialSink> sink) {
  return ctx.withValue(&kCredentialSinkKey, std::move(sink));
}

// The pointer does not own the sink: it is good only while something, such as the context, still
// holds the shared_ptr.
const CredentialSink* credentialSinkOf(const Context& ctx) {
  return static_cast<const CredentialSink*>(ctx.value(&kCredentialSinkKey).get());
}

Context withBodyLimit(const Context& ctx, std::size_t limit) {
  return ctx.withValue(&kBodyLimitKey, std::make_shared<const std::size_t>(limit));
}

std::size_t bodyLimitOf(const Context& ctx, std::size_t fallback) {
  const auto v = ctx.value(&kBodyLimitKey);
  return v ? *static_cast<const std::size_t*>(v.get()) : fallback;
}

std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  for (char c : out) {
    // A name with a blank or other unusual byte is kept as given.
    if (!(ascii::isAlnum(c) || c == '-' || c == '_' || c == '!' ||
          c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*' || c == '+' ||
          c == '.' || c == '^' || c == '`' || c == '|' || c == '~'))
      return out;
  }
  // A capital starts the name and follows each '-': "x-request-ID" becomes "X-Request-Id".
  bool upper = true;
  for (char& c : out) {
    c = upper ? ascii::toUpper(c) : ascii::toLower(c);
    upper = (c == '-');
  }
  return out;
}

// The new field goes to the end of the list, not to the place of the one it replaces.
void Headers::set(std::string_view name, std::string value) {
  del(name);
  fields_.emplace_back(canonicalHeaderKey(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
  fields_.emplace_back(canonicalHeaderKey(name), std::move(value));
}

void Headers::del(std::string_view name) {
  const std::string key = canonicalHeaderKey(name);
  std::erase_if(fields_, [&](const auto& f) { return f.first == key; });
}

std::string Headers::get(std::string_view name) const {
  const std::string key = canonicalHeaderKey(name);
  for (const auto& f : fields_)
    if (f.first == key) return f.second;
  return {};
}

bool Headers::has(std::string_view name) const {
  const std::string key = canonicalHeaderKey(name);
  for (const auto& f : fields_)
    if (f.first == key) return true;
  return false;
}

std::vector<std::string> Headers::values(std::string_view name) const {
  const std::string key = canonicalHeaderKey(name);
  std::vector<std::string> out;
  for (const auto& f : fields_)
    if (f.first == key) out.push_back(f.second);
  return out;
}

}  // namespace ondrik::httpx
