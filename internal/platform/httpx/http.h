// HTTP request and response values shared by the API client and the
// transport. Bodies are held in memory: every answer the tool reads is cut
// at 1 MiB by the response reader anyway.
#pragma once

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

struct Response {
  int status = 0;
  Headers header;
  std::string body;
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
