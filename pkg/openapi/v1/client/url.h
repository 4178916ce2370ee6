// URL references as the request builders need them: parsing (RFC 3986
// syntax, with the error texts the tool reports, "parse \"...\": ..."),
// reference resolution, the escaping rules of path segments and query
// components, and form encoding of query values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik::client::url {

struct Userinfo {
  std::string username;
  std::optional<std::string> password;
  // "user:pass" escaped for the userinfo part of a URL.
  std::string str() const;
};

// A parsed URL: scheme:opaque?query#fragment or
// scheme://userinfo@host/path?query#fragment. `path` holds the unescaped
// path; `rawPath` the original escaped form when it differs from the default
// escaping of `path`.
struct URL {
  std::string scheme;
  std::string opaque;
  std::optional<Userinfo> user;
  std::string host;
  std::string path;
  std::string rawPath;
  bool omitHost = false;
  bool forceQuery = false;
  std::string rawQuery;
  std::string fragment;
  std::string rawFragment;

  // The escaped path: rawPath when it is a valid encoding of path.
  std::string escapedPath() const;
  std::string escapedFragment() const;
  // The reassembled URL text.
  std::string str() const;
  // Resolves `ref` against this URL (RFC 3986, section 5.2).
  URL resolveReference(const URL& ref) const;
  // Parses `ref` in the context of this URL and resolves it.
  Result<URL> parseRef(std::string_view ref) const;
};

// Parses a URL reference (absolute or relative). Errors read
// `parse "<text>": <reason>`.
Result<URL> parse(std::string_view rawURL);

// Escapes for one path segment: letters, digits and - . _ ~ $ & + : = @ stay.
std::string pathEscape(std::string_view s);
// Escapes for a query key or value: letters, digits and - . _ ~ stay, a
// space becomes "+".
std::string queryEscape(std::string_view s);

// Query pairs in the order added; encode() sorts them by key (byte order),
// keeping the order of pairs with one key, as "k=v&k2=v2".
class Values {
 public:
  void add(std::string key, std::string value) { pairs_.emplace_back(std::move(key), std::move(value)); }
  bool empty() const { return pairs_.empty(); }
  std::string encode() const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace ondrik::client::url
