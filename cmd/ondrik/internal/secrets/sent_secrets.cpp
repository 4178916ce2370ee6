#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <re2/re2.h>

#include <algorithm>

#include <fmt/format.h>

#include "internal/platform/codec/json_reader.h"
#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/urlparts.h"
#include "pkg/openapi/v1/client/url.h"

namespace ondrik {
namespace {

constexpr std::size_t kWordBoundSecretMax = 16;
// A cut's tail this long that begins a secret is dropped wherever it starts.
constexpr std::size_t kSecretTailMin = 8;

bool wordByte(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || ch == '_' ||
         ch == '-';
}

const char kKey = 0;

// `text` as a JSON string literal that escapes only what JSON requires (a
// quote, a backslash, control characters): a masked text keeps its other
// characters as the server wrote them.
std::string jsonLiteral(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) out += fmt::format("\\u{:04x}", static_cast<unsigned char>(ch));
        else out += ch;
    }
  }
  out += '"';
  return out;
}

// The end of the JSON string literal opened at `open` (the closing quote),
// or npos when the text ends first.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

// `s` with "&", "<" and ">" written as entities, and a quote and an
// apostrophe as `quot` and `apos`.
std::string htmlEscape(std::string_view s, std::string_view quot, std::string_view apos) {
  std::string out;
  for (const char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quot; break;
      case '\'': out += apos; break;
      default: out += ch;
    }
  }
  return out;
}

bool hexDigit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// A percent-encoded text with the hexadecimal digits of its escapes in lower
// case ("%2f"), as some servers and proxies write them.
std::string lowerHexEscapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%' || !hexDigit(text[i + 1]) || !hexDigit(text[i + 2])) continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j)
      if (text[j] >= 'A' && text[j] <= 'F') text[j] = static_cast<char>(text[j] - 'A' + 'a');
    i += 2;
  }
  return text;
}

// Each valid escape "%XX" replaced by its byte; anything else kept.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) && hexDigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string maskSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
    const std::size_t end = at + secret.size();
    const bool standsAlone = secret.size() >= kWordBoundSecretMax ||
                             ((at == 0 || !wordByte(text[at - 1])) && (end == text.size() || !wordByte(text[end])));
    if (at < from || !standsAlone) continue;
    out.append(text, from, at - from);
    out += kSecretMask;
    from = end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

bool isSecretKey(std::string_view key) {
  // Not anchored: any key containing one of the words.
  static const RE2 secretFieldRE("(?i)secret|key|token");
  return RE2::PartialMatch(key, secretFieldRE);
}

void SentSecrets::addForm(std::string_view form) const {
  if (form.empty()) return;
  std::lock_guard lock(mu_);
  if (std::find(secrets_.begin(), secrets_.end(), form) == secrets_.end()) secrets_.emplace_back(form);
}

void SentSecrets::addBase64(std::string_view bytes) const {
  // Standard base64 with padding, as Basic authorization and byte members
  // travel; a server may quote it re-encoded in the URL-safe alphabet, or
  // without the padding.
  const std::string std64 = codec::encodeBase64(bytes);
  std::string url64 = std64;
  std::replace(url64.begin(), url64.end(), '+', '-');
  std::replace(url64.begin(), url64.end(), '/', '_');
  for (std::string_view b64 : {std::string_view(std64), std::string_view(url64)}) {
    addForm(b64);
    while (b64.ends_with('=')) b64.remove_suffix(1);
    addForm(b64);
  }
}

void SentSecrets::add(std::string_view secret) const {
  if (secret.empty()) return;
  addForm(secret);
  addForm(escapeControls(secret));
  // As the tool's own JSON writer puts it into a request body, and as a
  // writer that escapes only what JSON requires.
  std::string quoted;
  codec::JsonWriter::appendQuoted(quoted, secret);
  addForm(std::string_view(quoted).substr(1, quoted.size() - 2));
  const std::string literal = jsonLiteral(secret);
  addForm(std::string_view(literal).substr(1, literal.size() - 2));
  for (const std::string& escaped : {client::url::pathEscape(secret), client::url::queryEscape(secret)}) {
    addForm(escaped);
    addForm(lowerHexEscapes(escaped));
  }
  addBase64(secret);
  // A page writes "&", "<" and ">" as entities, and quotes in one of the
  // usual spellings where it quotes an attribute.
  addForm(htmlEscape(secret, "\"", "'"));
  addForm(htmlEscape(secret, "&quot;", "&#39;"));
  addForm(htmlEscape(secret, "&quot;", "&#x27;"));
  addForm(htmlEscape(secret, "&#34;", "&#39;"));
}

void SentSecrets::addBasic(std::string_view user, std::string_view password) const {
  add(password);
  if (user.empty() && password.empty()) return;
  addBase64(std::string(user) + ":" + std::string(password));
}

void SentSecrets::addUrl(std::string_view url) const {
  // Past the scheme and the slashes, whatever their number. A text whose
  // scheme no slash follows may as well be "user:password@host".
  std::vector<std::string_view> starts;
  const std::string scheme = httpx::urlScheme(url);
  std::string_view rest = url.substr(scheme.empty() ? 0 : scheme.size() + 1);
  if (!scheme.empty() && !rest.starts_with('/')) starts.push_back(url);
  starts.push_back(rest);
  for (std::string_view start : starts) {
    while (start.starts_with('/')) start.remove_prefix(1);
    // The user part ends at the authority's last "@" where the URL parses;
    // in one that does not, a password may hold "/", "?" or "#" and run to
    // the text's last "@".
    const std::size_t authorityEnd = start.find_first_of("/?#");
    for (const std::size_t at : {start.substr(0, authorityEnd).rfind('@'), start.rfind('@')}) {
      if (at == std::string_view::npos) continue;
      const std::string_view userinfo = start.substr(0, at);
      const std::size_t colon = userinfo.find(':');
      const std::string_view user = userinfo.substr(0, colon);
      const std::string_view password = colon == std::string_view::npos ? "" : userinfo.substr(colon + 1);
      addBasic(percentDecoded(user), percentDecoded(password));
      add(password);
    }
  }
}

std::vector<std::string> SentSecrets::forms() const {
  std::vector<std::string> all;
  {
    std::lock_guard lock(mu_);
    all = secrets_;
  }
  // The longest first, so that a credential holding another is masked whole.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return all;
}

std::string SentSecrets::maskAll(const std::vector<std::string>& forms, std::string text) {
  for (const auto& s : forms) text = maskSecret(std::move(text), s);
  return text;
}

std::string SentSecrets::mask(std::string_view text) const {
  const std::vector<std::string> all = forms();
  if (all.empty()) return std::string(text);
  const bool document = codec::validateJson(text).has_value();
  // A text that is no document is masked whole first: a credential may hold
  // a quote, which its texts would be split at. A document's texts are
  // masked decoded, and nothing outside them: there are only numbers, names
  // and punctuation, which no mask may break.
  const std::string whole = document ? std::string(text) : maskAll(all, std::string(text));
  const std::string_view body = whole;
  std::string out;
  out.reserve(body.size());
  std::size_t from = 0;
  while (from < body.size()) {
    const std::size_t open = body.find('"', from);
    out += body.substr(from, open == std::string_view::npos ? open : open - from);
    if (open == std::string_view::npos) break;
    const std::size_t close = closingQuote(body, open);
    const std::string_view literal = body.substr(open, close == std::string_view::npos ? close : close + 1 - open);
    from = close == std::string_view::npos ? body.size() : close + 1;
    // Outside a document, a text without escapes was masked with the rest.
    const bool escaped = literal.find('\\') != std::string_view::npos;
    if (close == std::string_view::npos ||
        (!document && (!escaped || !codec::validateJson(literal).has_value()))) {
      out += literal;
      continue;
    }
    std::string decoded;
    codec::JsonReader(literal).readString(decoded);
    const std::string shown = maskAll(all, decoded);
    out += shown == decoded ? std::string(literal) : jsonLiteral(shown);
  }
  return out;
}

std::size_t SentSecrets::secretTail(std::string_view text) const {
  std::size_t longest = 0;
  for (const std::string& form : forms()) {
    for (std::size_t k = std::min(form.size() - 1, text.size()); k > longest; --k) {
      const std::size_t at = text.size() - k;
      if (text.substr(at) != std::string_view(form).substr(0, k)) continue;
      if (k >= kSecretTailMin || at == 0 || !wordByte(text[at - 1])) longest = k;
    }
  }
  return longest;
}

Context SentSecrets::attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets) {
  std::shared_ptr<const httpx::CredentialSink> sink = secrets;
  std::shared_ptr<const TextMask> mask = secrets;
  return withTextMask(httpx::withCredentialSink(ctx.withValue(&kKey, std::move(secrets)), std::move(sink)),
                      std::move(mask));
}

const SentSecrets* SentSecrets::from(const Context& ctx) {
  return static_cast<const SentSecrets*>(ctx.value(&kKey).get());
}

}  // namespace ondrik
