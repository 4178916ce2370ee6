#include <fmt/core.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/transport.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::httpx {
namespace {

constexpr int kMaxRequests = 10;

// "GET" -> "Get", as the error texts name the operation.
std::string opName(std::string_view method) {
  if (method.empty()) return "Get";
  std::string out(method);
  for (size_t i = 1; i < out.size(); ++i) {
    const char c = out[i];
    if (static_cast<unsigned char>(c) >= 0x80) return std::string(method);
    out[i] = ascii::toLower(c);
  }
  return out;
}

bool sameOrigin(const std::string& a, const std::string& b) {
  // Only whether both split: neither error is shown.
  auto pa = splitUrl(a, nullptr);
  auto pb = splitUrl(b, nullptr);
  if (!pa || !pb) return false;
  return pa->scheme == pb->scheme && ascii::equalFold(pa->host, pb->host) && pa->port == pb->port;
}

}  // namespace

// A URL the server sent in a Location can be of any length: it is masked
// and cut as other server text in an error line is.
UrlError::UrlError(std::string op, std::string url, Error cause, const TextMask* mask)
    : op_(std::move(op)), url_(std::move(url)), shown_(quoteShown(redactUrl(url_), mask)), cause_(std::move(cause)) {}

std::string UrlError::text() const { return op_ + " " + shown_ + ": " + cause_.text(); }

Result<Response> Client::Do(const Request& req) {
  const std::string op = opName(req.method);
  const Deadline deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout_);
  const TextMask* mask = textMaskOf(req.ctx);
  auto urlError = [&](const std::string& url, Error cause) {
    return fail(Error(std::make_shared<UrlError>(op, url, std::move(cause), mask)));
  };

  Request cur = req;
  bool credentialsDropped = false;
  for (int sent = 1;; ++sent) {
    auto resp = transport_->RoundTrip(cur, deadline);
    if (!resp) return urlError(cur.url, resp.error());

    bool follow = false, keepBody = false;
    std::string method = cur.method.empty() ? "GET" : cur.method;
    switch (resp->status) {
      case 301: case 302: case 303:
        follow = true;
        if (method != "GET" && method != "HEAD") method = "GET";
        break;
      case 307: case 308:
        follow = true;
        keepBody = true;
        break;
      default:
        break;
    }
    const std::string loc = follow ? resp->header.get("Location") : std::string();
    if (loc.empty()) return resp;

    auto next = resolveReference(cur.url, loc);
    if (!next)
      return urlError(cur.url, errorf("failed to parse Location header {}: {}", quoteShown(loc, mask),
                                      next.error().text()));
    if (sent >= kMaxRequests) return urlError(loc, newError("stopped after 10 redirects"));

    // Credentials stay with the origin they were given for, and once a hop
    // has left it they are not sent again.
    Request hop;
    hop.method = method;
    hop.url = *next;
    hop.header = req.header;
    hop.ctx = req.ctx;
    if (keepBody) hop.body = cur.body;
    // The body may hold secrets meant for the origin it was given for; a
    // hop that would carry it elsewhere is not followed.
    if (hop.body && !sameOrigin(req.url, hop.url))
      return urlError(loc, errorf("refusing to send the request body to another origin on a {} redirect",
                                  resp->status));
    if (credentialsDropped || !sameOrigin(req.url, hop.url)) {
      credentialsDropped = true;
      for (const char* h : {"Authorization", "Www-Authenticate", "Cookie", "Cookie2"}) hop.header.del(h);
    }
    cur = std::move(hop);
  }
}

std::shared_ptr<Client> NewClient(const Options& opts) {
  const auto timeout = opts.Timeout.count() > 0 ? opts.Timeout : std::chrono::nanoseconds(kDefaultTimeout);
  return std::make_shared<Client>(timeout, opts.Transport ? opts.Transport : newDefaultTransport());
}

}  // namespace ondrik::httpx
