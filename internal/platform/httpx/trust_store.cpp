#include "internal/platform/httpx/trust_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/core.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/dynload/openssl.h"
#include "internal/platform/fsx/fs.h"

namespace ondrik::httpx {
namespace {

// A CA certificate's or revocation list's name in a hashed directory, as the
// TLS library looks them up: eight hex digits, ".", an optional "r", digits.
bool hashedName(std::string_view n) {
  if (n.size() < 10 || n[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (!ascii::isHex(n[i]) || ascii::isUpper(n[i])) return false;
  std::string_view rest = n.substr(9);
  if (rest.starts_with('r')) rest.remove_prefix(1);
  return ascii::isDigits(rest);
}

// The files of one store, each read by the descriptor it was opened with,
// never by its path again, so that nothing swapped in after the look is
// read; all of them together at most kTrustStoreLimit bytes.
class Reader {
 public:
  explicit Reader(const Context& ctx) : ctx_(ctx) {}

  // The file's text, or nothing when it cannot be opened; anything but a
  // regular file is refused with `refusal`. Unless `read`, it is only looked
  // at, and its text is empty.
  Result<std::optional<std::string>> file(const std::string& path, const std::string& label,
                                          std::string_view refusal, bool read = true) {
    auto fd = fsx::openRead(path);
    if (!fd) return std::nullopt;
    auto st = fsx::statFd(fd->get(), path);
    if (!st) return std::nullopt;
    if (!S_ISREG(st->st_mode)) return fail(errorf("{}: {}", label, refusal));
    if (!read) return std::string();
    auto text = fsx::read(ctx_, fsx::Source::descriptor(fd->get(), path),
                          {.limit = kTrustStoreLimit, .accept = fsx::Accept::RegularFile});
    if (!text) return fail(wrap(text.error(), label));
    if (text->size() > kTrustStoreLimit - total_)
      return failf("{}: certificates exceed the {}-byte limit of a trust store", label, kTrustStoreLimit);
    total_ += text->size();
    return std::move(*text);
  }

  // The certificates of one SSL_CERT_DIR directory by the names a hashed
  // lookup opens; revocation lists are looked at, not read, as nothing here
  // checks revocation. A directory that cannot be opened adds none.
  Result<std::vector<std::pair<std::string, std::string>>> hashedDir(const std::string& dir) {
    const std::string label = "SSL_CERT_DIR " + quote(dir);
    std::vector<std::pair<std::string, std::string>> certs;
    auto fd = fsx::openRead(dir);
    if (!fd) return certs;
    auto st = fsx::statFd(fd->get(), dir);
    if (!st) return certs;
    if (!S_ISDIR(st->st_mode)) return failf("{}: not a directory", label);
    DIR* d = ::fdopendir(fd->get());
    if (d == nullptr) return certs;
    fd->release();
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
      if (hashedName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (std::string& name : names) {
      const bool certificate = name[9] != 'r';
      TRY_ASSIGN(text, file(dir + "/" + name, label, quote(name) + " is not a regular file", certificate));
      if (text && certificate) certs.emplace_back(std::move(name), std::move(*text));
    }
    return certs;
  }

 private:
  const Context& ctx_;
  std::size_t total_ = 0;
};

}  // namespace

Result<std::unique_ptr<TrustStore>> TrustStore::read(const std::string& file, const std::string& dirs,
                                                     const char* platformBundle, const Context& ctx) {
  Reader reader(ctx);
  std::string bundle;
  const std::string fileLabel = "SSL_CERT_FILE " + quote(file);
  bool bundleRead = true;
  if (!file.empty()) {
    TRY_ASSIGN(text, reader.file(file, fileLabel, "not a regular file"));
    bundleRead = text.has_value();
    if (text) bundle = std::move(*text);
  } else if (platformBundle != nullptr && *platformBundle != '\0') {
    // The platform's own bundle, for what it holds.
    auto text = reader.file(platformBundle, "CA bundle", "not a regular file");
    if (text && *text) bundle = std::move(**text);
  }
  std::vector<HashedDir> hashed;
  // A bundle that cannot be read trusts nothing, whatever the directories hold.
  for (std::size_t from = 0; bundleRead && from <= dirs.size();) {
    std::size_t end = dirs.find(':', from);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(from, end - from);
    from = end + 1;
    if (dir.empty()) continue;
    TRY_ASSIGN(certs, reader.hashedDir(dir));
    if (certs.empty()) continue;
    HashedDir& files = hashed.emplace_back();
    for (auto& [name, pem] : certs) files[name].pem = std::move(pem);
  }

  TRY_ASSIGN(ssl, dynload::openssl());
  std::unique_ptr<TrustStore> store(new TrustStore(*ssl));
  store->dirs_ = std::move(hashed);
  TRY(store->build(bundle, !file.empty() && bundleRead ? &fileLabel : nullptr));
  return store;
}

Result<void> TrustStore::build(const std::string& bundle, const std::string* label) {
  store_ = ssl_.X509_STORE_new();
  if (store_ == nullptr) return fail(newError("cannot make a trust store"));
  const Parsed parsed = addCertificates(bundle);
  // A bundle the user named must hold what it was named for.
  if (label != nullptr && parsed.certificates == 0) return failf("{}: no certificate found", *label);
  if (label != nullptr && !parsed.clean) return failf("{}: malformed certificate", *label);
  if (dirs_.empty()) return ok();
  method_ = ssl_.X509_LOOKUP_meth_new("hashed directories read up front");
  X509_LOOKUP* lookup = nullptr;
  if (method_ != nullptr && ssl_.X509_LOOKUP_meth_set_get_by_subject(method_, &TrustStore::lookUp) == 1)
    lookup = ssl_.X509_STORE_add_lookup(store_, method_);
  if (lookup == nullptr || ssl_.X509_LOOKUP_set_method_data(lookup, this) != 1)
    return fail(newError("cannot make a trust store"));
  return ok();
}

TrustStore::~TrustStore() {
  if (store_ != nullptr) ssl_.X509_STORE_free(store_);
  if (method_ != nullptr) ssl_.X509_LOOKUP_meth_free(method_);
}

TrustStore::Parsed TrustStore::addCertificates(const std::string& pem) const {
  Parsed out;
  if (pem.empty()) return out;
  BIO* in = ssl_.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (in == nullptr) return out;
  // The errors of reading stay here: the library's own report of the
  // connection reads the same queue.
  ssl_.ERR_set_mark();
  // An encrypted block is never asked a password for (the default would ask
  // the terminal).
  pem_password_cb* noPassword = [](char*, int, int, void*) { return 0; };
  while (X509* cert = ssl_.PEM_read_bio_X509_AUX(in, nullptr, noPassword, nullptr)) {
    if (ssl_.X509_STORE_add_cert(store_, cert) == 1) ++out.certificates;
    ssl_.X509_free(cert);
  }
  // The reader stops at the first text that is no certificate block: past
  // the last one, the end of the text.
  out.clean = ERR_GET_REASON(ssl_.ERR_peek_last_error()) == PEM_R_NO_START_LINE;
  ssl_.ERR_pop_to_mark();
  ssl_.BIO_free(in);
  return out;
}

int TrustStore::lookUp(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  const auto& ssl = dynload::table<dynload::OpenSsl>();
  return static_cast<TrustStore*>(ssl.X509_LOOKUP_get_method_data(lookup))->findIssuer(type, name, ret);
}

// As the TLS library's own directory lookup does: "<hash>.0", "<hash>.1", ...
// of each directory in turn, up to the first name missing or holding no
// certificate, go into the store, which then answers for the name.
int TrustStore::findIssuer(X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  int hashed = 0;
  const unsigned long hash = ssl_.X509_NAME_hash_ex(name, nullptr, nullptr, &hashed);
  if (hashed != 1) return 0;
  const std::string prefix = fmt::format("{:08x}.", hash);
  for (HashedDir& dir : dirs_) {
    for (int n = 0;; ++n) {
      auto it = dir.find(prefix + std::to_string(n));
      if (it == dir.end()) break;
      HashedFile& f = it->second;
      if (!f.parsed) {
        f.parsed = true;
        f.usable = addCertificates(f.pem).certificates > 0;
        std::string().swap(f.pem);
      }
      if (!f.usable) break;
    }
    ssl_.X509_STORE_lock(store_);
    X509_OBJECT* found = ssl_.X509_OBJECT_retrieve_by_subject(ssl_.X509_STORE_get0_objects(store_), type, name);
    X509* cert = found != nullptr ? ssl_.X509_OBJECT_get0_X509(found) : nullptr;
    // `ret` takes a reference, and its caller one more of its own: one is
    // given back.
    const bool given = cert != nullptr && ssl_.X509_OBJECT_set1_X509(ret, cert) == 1;
    if (given) ssl_.X509_free(cert);
    ssl_.X509_STORE_unlock(store_);
    if (given) return 1;
  }
  return 0;
}

CURLcode TrustStore::install(CURL*, void* sslCtx, void* self) {
  const auto* store = static_cast<const TrustStore*>(self);
  const dynload::OpenSsl& ssl = store->ssl_;
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  // The library's verification settings are on the store it made.
  if (X509_STORE* own = ssl.SSL_CTX_get_cert_store(ctx))
    ssl.X509_STORE_set_flags(store->store_, ssl.X509_VERIFY_PARAM_get_flags(ssl.X509_STORE_get0_param(own)));
  ssl.SSL_CTX_set1_cert_store(ctx, store->store_);
  return CURLE_OK;
}

Result<void> TrustStore::useFor(CURL* h, bool server, bool proxy) const {
  if (!server && !proxy) return ok();
  // The library opens no file of its own for either connection, and every
  // connection shares the one store, parsed once.
  if (server) {
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
  }
  if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &TrustStore::install) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this) != CURLE_OK)
    return fail(newError("libcurl's TLS library takes no trust store of its own"));
  return ok();
}

}  // namespace ondrik::httpx
