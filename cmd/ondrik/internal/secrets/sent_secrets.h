// The credentials a run has handed to a server, kept so that nothing the run
// shows (its one error line, a support bundle's members) repeats one that a
// server sent back: a proxy page or a problem detail that quotes the
// request's Authorization header, an answer that echoes it JSON-escaped or
// percent-encoded. Each secret is recorded with the forms it can come back
// in, and everything is masked through the one record. The other masking
// rules of the tool (secret-like keys) live here too.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/context.h"
#include "internal/platform/httpx/http.h"

namespace ondrik {

// What stands in for a masked secret.
inline constexpr std::string_view kSecretMask = "***";

// `text` with `secret` replaced by kSecretMask where it stands as a value or
// a word; a short secret (under 16 bytes) is left alone inside a longer word
// (letters, digits, "_", "-", non-ASCII bytes) that merely contains it.
// Nothing changes for an empty secret.
std::string maskSecret(std::string text, std::string_view secret);

// Whether a member named `key` holds a secret by its name: the key contains
// "secret", "key" or "token" in any case (apiKey, client_secret, KeyID).
bool isSecretKey(std::string_view key);

class SentSecrets final : public httpx::CredentialSink {
 public:
  // Records a text credential about to be sent, in the forms an answer or
  // the error line may give it back: as sent, with control characters
  // escaped, JSON-escaped, and percent-encoded (as a path segment and as a
  // query value). Empty ones are ignored.
  void add(std::string_view secret) const;
  // Bytes: add()'s forms, and base64 (standard and URL-safe, padded or not).
  void addBytes(std::string_view bytes) const;
  // A user and password sent as Basic authorization: the password in add()'s
  // forms, "user:password" in addBytes()' base64 forms.
  void addBasic(std::string_view user, std::string_view password) const;
  void sendsBasic(std::string_view user, std::string_view password) const override { addBasic(user, password); }

  // `text` with every recorded form of every credential masked.
  std::string mask(std::string text) const;
  // A JSON document with each of its texts (member names included) masked
  // after decoding, whatever escapes the document used, and written back
  // where masking changed it, so the document stays valid and is otherwise
  // kept byte for byte; in a text that is no JSON document, each quoted text
  // that is a JSON string is masked so, the rest as mask() does.
  std::string maskDocument(std::string_view text) const;

  // A child of `ctx` that carries `secrets` (the transport reports to it the
  // credentials it sends on its own), and the record `ctx` carries (null
  // when none).
  static Context attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets);
  static const SentSecrets* from(const Context& ctx);

 private:
  void addForm(std::string_view form) const;
  // Every recorded form, the longest first.
  std::vector<std::string> forms() const;
  static std::string maskAll(const std::vector<std::string>& forms, std::string text);

  mutable std::mutex mu_;
  mutable std::vector<std::string> secrets_;
};

}  // namespace ondrik
