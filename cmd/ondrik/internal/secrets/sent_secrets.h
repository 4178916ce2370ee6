// The credentials a run holds, recorded as soon as they are known (the token
// and the URLs' user parts once resolved, a secret file once read, a token
// once issued), so that nothing the run shows (its error line, a notice, a
// prompt, a support bundle's members) repeats one: a proxy page or a
// problem detail that quotes the request's Authorization header, an answer
// that echoes a credential JSON-escaped, percent-encoded, in base64 or as
// HTML. The mask reads a text through the escapes it may hold and finds each
// secret's own bytes there, whichever escapes the echo picked; a form that
// cannot be read in place (base64, Basic) is recorded beside them. Every
// text is masked through the one record, whole, before anything cuts or
// escapes it. The other masking rules of the tool (secret-like keys) live
// here too.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/codec/record.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/httpx/http.h"

namespace ondrik {

// What stands in for a masked secret.
inline constexpr std::string_view kSecretMask = "***";

// Whether a member named `key` holds a secret by its name: the key contains
// "secret", "key" or "token" in any case (apiKey, client_secret, KeyID).
bool isSecretKey(std::string_view key);

class SentSecrets final : public httpx::CredentialSink, public TextMask, public codec::SecretSink {
 public:
  // Records a credential in the forms a server, a proxy or a page may give
  // it back in: as it is, with control characters escaped, JSON-escaped,
  // percent-encoded (as a path segment and as a query value, with upper- and
  // lower-case hexadecimal digits), in base64 (standard and URL-safe, padded
  // or not, and inside a longer encoded text at any alignment) and
  // HTML-escaped. Empty ones are ignored.
  void add(std::string_view secret) const;
  // A user and password sent as Basic authorization: each in add()'s forms,
  // "user:password" in base64.
  void addBasic(std::string_view user, std::string_view password) const;
  void sendsBasic(std::string_view user, std::string_view password) const override { addBasic(user, password); }
  // A secret field of a decoded answer (an issued token, a one-time
  // plaintext), recorded as add() records it.
  void receives(std::string_view secret) const override { add(secret); }
  // The user part of a URL however it is spelled, also where no URL parser
  // would find one ("http:/user:pw@host", "//user:pw@host"): its user name
  // and password as written and percent-decoded, as addBasic records them.
  void addUrl(std::string_view url) const;

  // `text` with every credential masked where its bytes (or a recorded
  // form) stand in the text read through its escapes: percent escapes in
  // either case, backslash escapes ("\u0041", "\x41", "\/"), HTML character
  // references (named, decimal, hexadecimal), with line breaks left out; the
  // span of the text they were read from is what is masked. In a JSON
  // document each text (member names included) is masked after decoding and
  // written back where masking changed it, so that the document stays valid
  // and is otherwise kept byte for byte. Any other text is masked whole, then
  // each quoted text in it that reads as a JSON string the same way.
  std::string mask(std::string_view text) const override;
  // mask(), given up as soon as `ctx` is cancelled: it looks between bounded
  // steps of its reading (a support bundle's member may be 16 MiB long).
  std::optional<std::string> maskUnlessCancelled(std::string_view text, const Context& ctx) const override;
  // The longest tail of `text` that, read as mask() reads it, begins a
  // credential or a recorded form without being one: where it stands at the
  // start of a word, or is eight bytes or more; with an escape the end cuts
  // short that follows such a start.
  std::size_t secretTail(std::string_view text) const override;

  // A child of `ctx` that carries `secrets` (as the run's text mask, and for
  // the transport to report the credentials it sends on its own), and the
  // record `ctx` carries (null when none).
  static Context attach(const Context& ctx, std::shared_ptr<const SentSecrets> secrets);
  static const SentSecrets* from(const Context& ctx);

 private:
  std::optional<std::string> maskUntil(std::string_view text, const Context* ctx) const;
  void addForm(std::string_view form) const;
  void addBase64(std::string_view bytes) const;
  // Every recorded form as the mask reads it, the longest first.
  std::vector<std::string> forms() const;

  mutable std::mutex mu_;
  mutable std::vector<std::string> secrets_;
};

}  // namespace ondrik
