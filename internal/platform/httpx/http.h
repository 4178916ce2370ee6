// HTTP request and response values shared by the API client and the
// transport. Bodies are held in memory, and only as far as a reader reads
// them: 1 MiB unless a request asks for more (withBodyLimit).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::httpx {

// "content-type" -> "Content-Type", as HTTP header names are canonicalised.
std::string canonicalHeaderKey(std::string_view name);

// Header fields in insertion order; names are canonicalised on the way in.
class Headers {
 public:
  // Replaces every value of `name` with `value`.
  void set(std::string_view name, std::string value);
  void add(std::string_view name, std::string value);
  void del(std::string_view name);
  // The first value of `name`, or empty.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;
  std::string url;
  Headers header;
  // Absent for a request without a body; present (maybe empty) otherwise.
  std::optional<std::string> body;
  Context ctx = Context::background();
};

// Every response body is read through this limit; a caller whose answers
// may be longer says so for its requests with withBodyLimit.
inline constexpr std::size_t kBodyLimit = 1048576;

// A context whose requests read their bodies through `limit` bytes instead.
Context withBodyLimit(const Context& ctx, std::size_t limit);
// The limit the context sets, or `fallback` when it sets none.
std::size_t bodyLimitOf(const Context& ctx, std::size_t fallback);

// Told of the credentials the transport sends on its own, as Basic
// authorization (the user part of a request's or a proxy's URL), so that
// whoever shows an answer can mask them where it echoes them.
class CredentialSink {
 public:
  virtual ~CredentialSink() = default;
  // The user and password percent-decoded, as they are sent.
  virtual void sendsBasic(std::string_view user, std::string_view password) const = 0;
};

// A context whose requests report their credentials to `sink`, and the sink
// the context carries (null when none).
Context withCredentialSink(const Context& ctx, std::shared_ptr<const CredentialSink> sink);
const CredentialSink* credentialSinkOf(const Context& ctx);

struct Response {
  int status = 0;
  Headers header;
  // At most the request's limit and one byte more: a body that holds more
  // than the limit went on past it, and the rest was never read.
  std::string body;
  // What ended the body early once the header block had arrived (the
  // connection cut, the time limit), with the bytes before it in `body`.
  // The reader reports it; a failure past the limit never shows here.
  std::optional<Error> bodyError;
  // The request that produced this response (its final URL after redirects).
  std::string url;
};

// Sends one request. Implementations: the libcurl transport, test doubles.
class Doer {
 public:
  virtual ~Doer() = default;
  virtual Result<Response> Do(const Request& req) = 0;
};

using DoerPtr = std::shared_ptr<Doer>;

}  // namespace ondrik::httpx
