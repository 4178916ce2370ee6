#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <re2/re2.h>

#include <algorithm>

#include <fmt/format.h>

#include "internal/platform/codec/json_reader.h"
#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/url.h"

namespace ondrik {
namespace {

constexpr std::size_t kWordBoundSecretMax = 16;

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

void SentSecrets::add(std::string_view secret) const {
  if (secret.empty()) return;
  addForm(secret);
  addForm(escapeControls(secret));
  // As the tool's own JSON writer puts it into a request body.
  std::string quoted;
  codec::JsonWriter::appendQuoted(quoted, secret);
  addForm(std::string_view(quoted).substr(1, quoted.size() - 2));
  addForm(client::url::pathEscape(secret));
  addForm(client::url::queryEscape(secret));
}

void SentSecrets::addBytes(std::string_view bytes) const {
  if (bytes.empty()) return;
  add(bytes);
  // On the wire standard base64 with padding; a server may quote it
  // re-encoded in the URL-safe alphabet, or without the padding.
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

void SentSecrets::addBasic(std::string_view user, std::string_view password) const {
  add(password);
  addBytes(std::string(user) + ":" + std::string(password));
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

std::string SentSecrets::mask(std::string text) const { return maskAll(forms(), std::move(text)); }

std::string SentSecrets::maskAll(const std::vector<std::string>& forms, std::string text) {
  for (const auto& s : forms) text = maskSecret(std::move(text), s);
  return text;
}

std::string SentSecrets::maskDocument(std::string_view text) const {
  const std::vector<std::string> all = forms();
  if (all.empty()) return std::string(text);
  const auto masked = [&all](std::string_view part) { return maskAll(all, std::string(part)); };
  const bool document = codec::validateJson(text).has_value();
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t open = text.find('"', from);
    // Outside the texts of a document there are only numbers, names and
    // punctuation, which no mask may break.
    const std::string_view between = text.substr(from, open == std::string_view::npos ? open : open - from);
    out += document ? std::string(between) : masked(between);
    if (open == std::string_view::npos) break;
    const std::size_t close = closingQuote(text, open);
    if (close == std::string_view::npos) {
      out += masked(text.substr(open));
      break;
    }
    const std::string_view literal = text.substr(open, close + 1 - open);
    from = close + 1;
    if (!document && !codec::validateJson(literal).has_value()) {
      out += masked(literal);
      continue;
    }
    std::string decoded;
    codec::JsonReader(literal).readString(decoded);
    const std::string shown = masked(decoded);
    out += shown == decoded ? std::string(literal) : jsonLiteral(shown);
  }
  return out;
}

Context SentSecrets::attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets) {
  std::shared_ptr<const httpx::CredentialSink> sink = secrets;
  return httpx::withCredentialSink(ctx.withValue(&kKey, std::move(secrets)), std::move(sink));
}

const SentSecrets* SentSecrets::from(const Context& ctx) {
  return static_cast<const SentSecrets*>(ctx.value(&kKey).get());
}

}  // namespace ondrik
