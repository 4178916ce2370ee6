// The default transport over libcurl's multi interface: one multi handle per
// transport holds the connection pool; every request gets a fresh easy
// handle, and the wait loop also watches the request context's cancellation
// descriptors so that a cancellation stops the transfer at once.
#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/fsx/fs.h"
#include "internal/platform/httpx/proxy.h"
#include "internal/platform/httpx/transport.h"
#include "internal/platform/httpx/trust_store.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::httpx {
namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A deadline error that says how far the exchange had come.
class DeadlineError final : public ErrorNode {
 public:
  explicit DeadlineError(bool readingBody) : readingBody_(readingBody) {}
  std::string text() const override {
    return readingBody_ ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                        : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  }
  bool matches(const ErrorNode* target) const override { return target == ErrDeadlineExceeded.node(); }

 private:
  bool readingBody_;
};

bool isTokenChar(unsigned char c) {
  if (ascii::isAlnum(static_cast<char>(c))) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Field values may not carry line breaks or other control bytes (tab excepted):
// they would let a value start a header or a request of its own.
bool isFieldValue(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

bool isContentLength(std::string_view name) { return ascii::equalFold(name, "content-length"); }

// Decimal digits whose value fits a signed 64-bit length.
bool isLength(std::string_view v) {
  if (v.empty() || v.size() > 19) return false;
  if (!ascii::isDigits(v)) return false;
  return v.size() < 19 || v <= "9223372036854775807";
}

// The library has one limit for connecting and securing the connection and
// tells the two apart only in its message: a connection that was made
// (through the proxy's tunnel, if any) but never secured ran out of time in
// the TLS handshake.
bool stalledInTlsHandshake(const UrlParts& url, const char* errbuf) {
  return url.scheme == "https" && std::string_view(errbuf).starts_with("SSL connection timeout");
}

struct Exchange {
  Response resp;
  int status = 0;
  bool headersDone = false;
  bool truncated = false;
  std::optional<std::string> badLength;  // a Content-Length that is no length
  size_t length = 0;                      // the final answer's Content-Length, if any
  std::optional<std::string> lengthText;  // that length as the answer gave it
  // Two Content-Length values that disagree, as given: no framing of the body can be trusted.
  std::optional<std::pair<std::string, std::string>> conflictingLengths;
  size_t maxBody = 0;                     // the limit; one byte more is kept
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  if (x->headersDone) return len;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx answer's fields are dropped.
    x->resp.header = Headers{};
    x->length = 0;
    x->lengthText.reset();
    size_t sp = line.find(' ');
    x->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return len;
  }
  if (ascii::trimFieldSpace(line).empty()) {
    if (x->status >= 200) x->headersDone = true;
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  const std::string_view name = ascii::trimFieldSpace(line.substr(0, colon));
  const std::string_view value = ascii::trimFieldSpace(line.substr(colon + 1));
  if (isContentLength(name)) {
    if (!isLength(value)) {
      if (!x->badLength) x->badLength = std::string(value.substr(0, 64));
    } else {
      size_t given = 0;
      std::from_chars(value.data(), value.data() + value.size(), given);
      if (x->lengthText && given != x->length) {
        x->conflictingLengths.emplace(*x->lengthText, value);
        return 0;  // stops the transfer at once: the library would frame the body by the last one
      }
      x->length = given;
      x->lengthText = std::string(value);
    }
  }
  x->resp.header.add(name, std::string(value));
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  const size_t len = size * n;
  const size_t keep = x->maxBody + 1;
  const size_t room = keep - std::min(keep, x->resp.body.size());
  // Room for the announced body at once, up to what is kept, rather than
  // growing the buffer (and copying it) chunk by chunk.
  if (x->resp.body.empty() && x->length > len) x->resp.body.reserve(std::min(x->length, keep));
  if (len >= room) {
    x->resp.body.append(data, room);
    x->truncated = true;
    return 0;  // stops the transfer; what was kept is the answer
  }
  x->resp.body.append(data, len);
  return len;
}

struct EasyHandle {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~EasyHandle() {
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
  }
  EasyHandle() = default;
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(TransportSettings s)
      : s_(std::move(s)) {
    // The API client's own variables, which its rules read from the
    // process environment, never from a run's Deps.Env: the proxies
    // (HTTPS_PROXY, HTTP_PROXY, NO_PROXY) and the system trust store's
    // overrides below. Tests set them with the kit's WithTransportEnv.
    const EnvLookup env = processEnv();
    proxy_ = proxyConfigFromEnv(env);
    // The platform's trust store with its standard overrides: SSL_CERT_FILE
    // names a bundle in place of the default one, SSL_CERT_DIR directories
    // of hashed certificates (separated by ":") in place of the default.
    auto setting = [&env](const char* name) {
      auto v = env(name);
      return v ? *v : std::string();
    };
    caFile_ = setting("SSL_CERT_FILE");
    caDir_ = setting("SSL_CERT_DIR");
    globalInit();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, s_.maxIdleConns);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  ~CurlTransport() override { curl_multi_cleanup(multi_); }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<Response> RoundTrip(const Request& req, Deadline deadline) override;

 private:
  Result<void> setup(EasyHandle& e, const Request& req, const UrlParts& url, Exchange& x, char* errbuf,
                     std::optional<ProxyUrl>& proxyUsed);
  Result<void> setTrustStore(CURL* h, const UrlParts& url, const std::optional<ProxyUrl>& proxy, const Context& ctx);
  Error transferError(CURLcode rc, CURL* h, const UrlParts& url, const std::optional<ProxyUrl>& proxy,
                      const char* errbuf);

  TransportSettings s_;
  ProxyConfig proxy_;
  std::string caFile_;
  std::string caDir_;
  std::unique_ptr<TrustStore> trustStore_;  // read once, for every connection and proxy
  std::mutex mu_;
  CURLM* multi_ = nullptr;
};

Result<void> CurlTransport::setTrustStore(CURL* h, const UrlParts& url, const std::optional<ProxyUrl>& proxy,
                                          const Context& ctx) {
  const bool server = url.scheme == "https", viaProxy = proxy && proxy->scheme == "https";
  if (!server && !viaProxy) return ok();
  if (caFile_.empty() && caDir_.empty()) return ok();  // the platform's, as the library finds it
  if (!trustStore_) {
    char* platformBundle = nullptr;
    curl_easy_getinfo(h, CURLINFO_CAINFO, &platformBundle);
    TRY_ASSIGN(store, TrustStore::read(caFile_, caDir_, platformBundle, ctx));
    trustStore_ = std::move(store);
  }
  return trustStore_->useFor(h, server, viaProxy);
}

Result<void> CurlTransport::setup(EasyHandle& e, const Request& req, const UrlParts& url, Exchange& x,
                                  char* errbuf, std::optional<ProxyUrl>& proxyUsed) {
  CURL* h = e.h;
  if (h == nullptr) return fail(newError("cannot create transfer"));
  const std::string method = req.method.empty() ? "GET" : req.method;

  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s_.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s_.keepAlive.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(s_.keepAlive.count()));
  curl_easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, static_cast<long>(s_.expectContinueTimeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(s_.idleConnTimeout.count()));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

  // The proxy and its exemptions are always set explicitly, so the library
  // never consults the environment on its own (it would ignore upper-case
  // HTTP_PROXY and read no_proxy by rules of its own); an empty proxy means a
  // direct connection, an empty exemption list none beyond the choice made.
  // A proxy the library would not use as written has failed by now.
  TRY_ASSIGN(proxy, usableProxyFor(proxy_, url.scheme, url.host, url.port, textMaskOf(req.ctx)));
  proxyUsed = std::move(proxy);
  curl_easy_setopt(h, CURLOPT_PROXY, proxyUsed ? proxyUsed->url.c_str() : "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  TRY(setTrustStore(h, url, proxyUsed, req.ctx));
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  if (method == "GET" && !req.body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    const bool sendsLength = req.body.has_value() || method == "POST" || method == "PUT" || method == "PATCH";
    if (sendsLength) {
      // The library reads the body from the request itself, which outlives the transfer.
      static const char kEmpty[] = "";
      const char* data = req.body ? req.body->data() : kEmpty;
      const size_t size = req.body ? req.body->size() : 0;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Exactly the caller's fields. The library's own Expect, Accept and form
  // Content-Type are suppressed unless the caller set them.
  for (const auto& [name, value] : req.header.all()) {
    if (!isToken(name)) return fail(errorf("net/http: invalid header field name {}", quote(name)));
    if (!isFieldValue(value)) return fail(errorf("net/http: invalid header field value for {}", quote(name)));
    // "Name;" sends an empty value; "Name: " would remove the field.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    e.headers = curl_slist_append(e.headers, line.c_str());
  }
  for (const char* own : {"Expect", "Accept", "Content-Type"}) {
    if (!req.header.has(own)) e.headers = curl_slist_append(e.headers, (std::string(own) + ":").c_str());
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);

  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);

  // The library sends the user part of the request's or the proxy's URL as
  // Basic authorization on its own: the run is told, to mask it in echoes.
  if (const CredentialSink* sink = credentialSinkOf(req.ctx)) {
    if (auto c = urlCredentials(req.url)) sink->sendsBasic(c->user, c->password);
    if (proxyUsed && proxyUsed->hasUser) sink->sendsBasic(proxyUsed->user, proxyUsed->password);
  }
  return ok();
}

Error CurlTransport::transferError(CURLcode rc, CURL* h, const UrlParts& url,
                                   const std::optional<ProxyUrl>& proxyUsed, const char* errbuf) {
  std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  const std::string proxy = proxyUsed ? proxyUsed->url : std::string();
  // The library quotes the proxy's URL as it was given ("Unsupported proxy
  // syntax in '...'"): its password, whatever it holds, is masked first.
  if (!proxy.empty()) {
    const std::string shown = redactUrl(proxy);
    for (std::size_t at = detail.find(proxy); at != std::string::npos; at = detail.find(proxy, at + shown.size()))
      detail.replace(at, proxy.size(), shown);
  }
  detail = redactUrlsIn(detail);
  long osErr = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErr);
  char* ip = nullptr;
  curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
  const std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  const std::string addr = (ip != nullptr && *ip != '\0' ? std::string(ip) : host) + ":" + url.port;
  const std::string via = proxy.empty() ? "" : "proxyconnect tcp: ";
  // A TLS failure before an https:// proxy answered the tunnel's CONNECT (or
  // in front of a plain-http server, which needs no tunnel) is the proxy's.
  long connectCode = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  const std::string tlsVia =
      proxyUsed && proxyUsed->scheme == "https" && (url.scheme != "https" || connectCode == 0) ? via : "";
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return errorf("dial tcp: lookup {}: no such host", url.host);
    case CURLE_COULDNT_RESOLVE_PROXY:
      return errorf("proxyconnect tcp: {}", detail);
    case CURLE_COULDNT_CONNECT:
      if (osErr != 0 && proxy.empty())
        return errorf("dial tcp {}: connect: {}", addr, fsx::errnoText(static_cast<int>(osErr)));
      return errorf("{}{}", via, detail);
    case CURLE_OPERATION_TIMEDOUT:
      if (stalledInTlsHandshake(url, errbuf)) return newError("net/http: TLS handshake timeout");
      return errorf("{}dial tcp {}: i/o timeout", via, addr);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:  // a trust store that cannot be read trusts nothing
      return errorf("{}tls: failed to verify certificate: {}", tlsVia, detail);
    case CURLE_SSL_CONNECT_ERROR:
      return errorf("{}tls: handshake failure: {}", tlsVia, detail);
    case CURLE_GOT_NOTHING:
      return newError("EOF");
    case CURLE_PARTIAL_FILE:
      return newError("unexpected EOF");
    default:
      return newError(detail);
  }
}

Result<Response> CurlTransport::RoundTrip(const Request& req, Deadline deadline) {
  if (req.ctx.cancelled()) return fail(ErrCanceled);
  TRY_ASSIGN(url, splitUrl(req.url, textMaskOf(req.ctx)));
  const std::string method = req.method.empty() ? "GET" : req.method;
  if (!isToken(method)) return fail(errorf("net/http: invalid method {}", quote(method)));

  std::lock_guard lock(mu_);
  EasyHandle e;
  Exchange x;
  x.maxBody = bodyLimitOf(req.ctx, s_.maxBodyBytes);
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::optional<ProxyUrl> proxy;
  TRY(setup(e, req, url, x, errbuf, proxy));

  std::vector<curl_waitfd> extra;
  for (int fd : req.ctx.cancelFds()) extra.push_back(curl_waitfd{fd, CURL_WAIT_POLLIN, 0});

  if (curl_multi_add_handle(multi_, e.h) != CURLM_OK) return fail(newError("cannot start transfer"));
  struct Detach {
    CURLM* m;
    CURL* h;
    ~Detach() { curl_multi_remove_handle(m, h); }
  } detach{multi_, e.h};

  CURLcode result = CURLE_OK;
  bool outOfTime = false;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK)
      return fail(newError(curl_multi_strerror(mc)));
    bool done = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e.h) {
        done = true;
        result = msg->data.result;
      }
    }
    if (done) break;
    if (req.ctx.cancelled()) return fail(ErrCanceled);
    int waitMs = 1000;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        if (!x.headersDone) return fail(Error(std::make_shared<DeadlineError>(false)));
        outOfTime = true;
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(waitMs, left.count()));
    }
    if (CURLMcode mc = curl_multi_poll(multi_, extra.data(), static_cast<unsigned>(extra.size()), waitMs, nullptr);
        mc != CURLM_OK)
      return fail(newError(curl_multi_strerror(mc)));
  }

  if (x.badLength) return fail(errorf("bad Content-Length {}", quote(*x.badLength)));
  if (x.conflictingLengths)
    return fail(errorf("conflicting Content-Length {} and {}", quote(x.conflictingLengths->first),
                       quote(x.conflictingLengths->second)));
  // The library refuses an answer's header line longer than its buffer with
  // an out-of-memory code; the server is at fault, not the memory.
  long requestBytes = 0;
  curl_easy_getinfo(e.h, CURLINFO_REQUEST_SIZE, &requestBytes);
  if (result == CURLE_OUT_OF_MEMORY && !x.headersDone && requestBytes > 0)
    return fail(errorf("server response header line exceeds {} bytes", CURL_MAX_HTTP_HEADER));
  const bool failed = outOfTime || (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && x.truncated));
  if (failed && !x.headersDone) return fail(transferError(result, e.h, url, proxy, errbuf));
  // The connection ended before the header block did: nothing was answered.
  if (!x.headersDone) return fail(newError("unexpected EOF"));
  // Once the header block is in, the answer stands and a failure belongs to
  // its body; one that came after the limit comes after everything a reader
  // reads, so the body stands as it is.
  if (failed && x.resp.body.size() < x.maxBody)
    x.resp.bodyError = outOfTime ? Error(std::make_shared<DeadlineError>(true))
                                 : transferError(result, e.h, url, proxy, errbuf);
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  x.resp.status = static_cast<int>(status);
  x.resp.url = req.url;
  return std::move(x.resp);
}

}  // namespace

TransportPtr newDefaultTransport(TransportSettings settings) {
  return std::make_shared<CurlTransport>(std::move(settings));
}

}  // namespace ondrik::httpx
