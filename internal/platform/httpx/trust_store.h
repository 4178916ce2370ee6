// The trust store SSL_CERT_FILE and SSL_CERT_DIR make, read once by
// descriptor and handed to libcurl's TLS library as a store of its own: the
// TLS library would open the files itself with a blocking open() when a
// handshake is under way, beyond the reach of the time limit and of a
// signal, and whatever the paths name by then.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::dynload {
struct OpenSsl;
}

namespace ondrik::httpx {

// What the files of one trust store may hold, all together.
inline constexpr std::size_t kTrustStoreLimit = 4 << 20;

class TrustStore {
 public:
  // Reads the bundle `file` (the platform's `platformBundle` when empty) and
  // the certificates under their hashed names in each of the `dirs`
  // (separated by ":"). Only the bundle is parsed now; a directory's
  // certificate is parsed when a chain asks for its issuer's hashed name, as
  // the TLS library's own directory lookup does, and each at most once.
  // Refused, naming the variable and the path: a bundle that is no regular
  // file or holds no certificate, a directory entry that is no directory, an
  // entry under a hashed name that is no regular file, more than
  // kTrustStoreLimit bytes in all. A bundle that cannot be opened makes an
  // empty store, in which nothing verifies; a directory that cannot be
  // opened adds nothing.
  static Result<std::unique_ptr<TrustStore>> read(const std::string& file, const std::string& dirs,
                                                  const char* platformBundle, const Context& ctx);
  ~TrustStore();
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // Makes the TLS connections of transfer `h` to the server (`server`) and to
  // an https:// proxy (`proxy`) verify against this store, which must
  // outlive them; the library then opens none of its own.
  Result<void> useFor(CURL* h, bool server, bool proxy) const;

 private:
  struct HashedFile {
    std::string pem;  // dropped once parsed
    bool parsed = false;
    bool usable = false;  // held a certificate
  };
  // One directory's certificates by their names ("<hash>.<n>").
  using HashedDir = std::map<std::string, HashedFile, std::less<>>;

  explicit TrustStore(const dynload::OpenSsl& ssl) : ssl_(ssl) {}
  Result<void> build(const std::string& bundle, const std::string* label);
  // Adds the certificates of `pem` to the store; how many, and whether the
  // text ended cleanly after them.
  struct Parsed {
    int certificates = 0;
    bool clean = false;
  };
  Parsed addCertificates(const std::string& pem) const;
  int findIssuer(X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret);
  static int lookUp(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret);
  static CURLcode install(CURL* h, void* sslCtx, void* self);

  const dynload::OpenSsl& ssl_;
  std::vector<HashedDir> dirs_;
  X509_STORE* store_ = nullptr;
  X509_LOOKUP_METHOD* method_ = nullptr;
};

}  // namespace ondrik::httpx
