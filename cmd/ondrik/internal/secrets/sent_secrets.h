// The credentials a run has handed to a server, kept so that the run's one
// error line never repeats one that a server sent back (a proxy page or a
// problem detail that quotes the request's Authorization header).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/context.h"

namespace ondrik {

// What stands in for a masked secret.
inline constexpr std::string_view kSecretMask = "***";

// `text` with `secret` replaced by kSecretMask where it stands as a value or
// a word; a short secret (under 16 bytes) is left alone inside a longer word
// (letters, digits, "_", "-", non-ASCII bytes) that merely contains it.
// Nothing changes for an empty secret.
std::string maskSecret(std::string text, std::string_view secret);

class SentSecrets {
 public:
  // Records a credential about to be sent; empty ones are ignored.
  void add(std::string_view secret) const;
  // `text` with every recorded credential masked.
  std::string mask(std::string text) const;

  // A child of `ctx` that carries `secrets`, and the record `ctx` carries
  // (null when none).
  static Context attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets);
  static const SentSecrets* from(const Context& ctx);

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> secrets_;
};

}  // namespace ondrik
