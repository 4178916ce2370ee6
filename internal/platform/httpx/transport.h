// The HTTP transport (one exchange per call, over libcurl) and the HTTP
// client on top of it (overall time limit, redirects, error texts of the form
// `Get "https://host/path": <cause>`).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::httpx {

using Clock = std::chrono::steady_clock;
// The moment by which an exchange must have completed, body included.
using Deadline = std::optional<Clock::time_point>;

// Matched by every request that ran out of time.
inline constexpr Sentinel ErrDeadlineExceeded{[] { return newError("context deadline exceeded"); }};

// Sends one request and reads the whole answer; follows no redirects. Errors
// are the bare cause ("context canceled", "dial tcp ...: connection
// refused"); the client puts the method and URL in front.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Result<Response> RoundTrip(const Request& req, Deadline deadline) = 0;
};
using TransportPtr = std::shared_ptr<Transport>;

// Settings of the default transport. The defaults are the program's; tests
// shorten or extend them. Proxies and the trust store come from the process
// environment (HTTP_PROXY, NO_PROXY, SSL_CERT_FILE, SSL_CERT_DIR, ...).
struct TransportSettings {
  // Covers name resolution, TCP connection and TLS handshake together: the
  // library has one limit for the whole connection phase.
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::seconds keepAlive{30};
  std::chrono::milliseconds expectContinueTimeout{1'000};
  std::chrono::seconds idleConnTimeout{90};
  long maxIdleConns = 100;
  // Bodies are read through this limit (a request's context may set its
  // own): one byte past it is kept, to show the body was longer, and then
  // the transfer stops, so an endless answer costs no more memory or time
  // and what follows the limit (a cut, a stall) never changes the outcome.
  size_t maxBodyBytes = kBodyLimit;
};

// libcurl with HTTP/2 negotiated over TLS (HTTP/1.1 otherwise), verification
// against the trust store, proxies chosen per request, and a pool of
// connections reused by the requests of this transport. Safe for use from
// several threads; requests through one transport are sent one at a time.
TransportPtr newDefaultTransport(TransportSettings settings = {});

struct Options {
  // Overall limit of one request (connection, sending, redirects, the whole
  // body); zero or less means 30 seconds.
  std::chrono::nanoseconds Timeout{0};
  // Null: a new default transport.
  TransportPtr Transport;
};

inline constexpr std::chrono::seconds kDefaultTimeout{30};

// The HTTP client: the overall limit and redirects over a transport.
// Redirects (301, 302, 303, 307, 308 with a Location) are followed up to the
// tenth; 301-303 turn other methods than GET and HEAD into a GET without
// body. Authorization and cookies go only to the scheme, host and port of the
// original request, never after a hop elsewhere.
class Client final : public Doer {
 public:
  Client(std::chrono::nanoseconds timeout, TransportPtr transport)
      : timeout_(timeout), transport_(std::move(transport)) {}
  Result<Response> Do(const Request& req) override;

 private:
  std::chrono::nanoseconds timeout_;
  TransportPtr transport_;
};

std::shared_ptr<Client> NewClient(const Options& opts = {});

// An error of one request: `<Op> "<url>": <cause>`, Op being the method with
// only its first letter in upper case; a password in the URL shows as ***.
class UrlError final : public ErrorNode {
 public:
  // The URL is quoted as `mask` shows it.
  UrlError(std::string op, std::string url, Error cause, const TextMask* mask);
  std::string text() const override;
  std::shared_ptr<const ErrorNode> cause() const override { return cause_.ptr(); }

  const std::string& op() const { return op_; }
  const std::string& url() const { return url_; }

 private:
  std::string op_;
  std::string url_;
  std::string shown_;
  Error cause_;
};

}  // namespace ondrik::httpx
