#include "cmd/ondrik/internal/secrets/sent_secrets.h"

#include <algorithm>

namespace ondrik {
namespace {

constexpr std::size_t kWordBoundSecretMax = 16;

bool wordByte(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || ch == '_' ||
         ch == '-';
}

const char kKey = 0;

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

void SentSecrets::add(std::string_view secret) const {
  if (secret.empty()) return;
  std::lock_guard lock(mu_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) == secrets_.end()) secrets_.emplace_back(secret);
}

std::string SentSecrets::mask(std::string text) const {
  std::vector<std::string> all;
  {
    std::lock_guard lock(mu_);
    all = secrets_;
  }
  // The longest first, so that a credential holding another is masked whole.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& s : all) text = maskSecret(std::move(text), s);
  return text;
}

Context SentSecrets::attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets) {
  return ctx.withValue(&kKey, std::move(secrets));
}

const SentSecrets* SentSecrets::from(const Context& ctx) {
  return static_cast<const SentSecrets*>(ctx.value(&kKey).get());
}

}  // namespace ondrik
