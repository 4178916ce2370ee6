// URLs, one module for every layer above the transport: the request
// builders' parser and resolver (RFC 3986 syntax, with the error texts the
// tool reports, "parse \"...\": ..."), the escaping of path segments and
// query components, form encoding of query values; and what the transport
// and the redirects read over libcurl's URL parser (the parts of a request
// URL, a Location resolved as the library resolves it, proxies), with the
// masking of passwords in URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"

namespace ondrik::httpx {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without IPv6 brackets
  std::string port;    // explicit port or the scheme's default
};

// The scheme before the first ':' when the text starts with one, else empty.
std::string urlScheme(std::string_view url);

// Splits an http or https URL; fails with `unsupported protocol scheme "x"`
// or "http: no Host in request URL", quoting as `mask` shows it.
Result<UrlParts> splitUrl(const std::string& url, const TextMask* mask);

// `ref` resolved against `base` (absolute or relative reference) as libcurl
// resolves a redirect's Location; its errors are the library's texts.
Result<std::string> resolveReference(const std::string& base, const std::string& ref);

// A proxy's URL as libcurl reads one: its URL parser's parts, the user name
// and password percent-decoded.
struct ProxyUrl {
  std::string url;       // as given
  std::string variable;  // the variable that named it
  std::string scheme;    // lower case
  std::string host;      // without IPv6 brackets
  std::string port;      // as given; empty when none is
  std::string user;      // decoded; empty when none is
  std::string password;  // decoded; empty when none is
  bool hasUser = false;
};

// `url` read as libcurl reads a proxy, refused where the library would not
// use it as written (it then goes direct or fails later): a text its parser
// refuses, a scheme it has no proxy of, port 0, a user name or password that
// decodes to a control byte. Errors read `<variable> "<url>": <reason>`,
// the URL's password masked and no reason quoting any of its user part,
// each quoted text as `mask` shows it.
Result<ProxyUrl> parseProxyUrl(std::string_view variable, const std::string& url, const TextMask* mask);

// Whether `hostPort` is host, host:port or [address]:port with a port of
// digits alone: an authority that ends where a URL parser ends it.
bool parsesAsHostPort(std::string_view hostPort);

// Where the user part of `url` stands, [begin, end) before its "@", also in
// a bare "user@host:port" or a URL mistyped with one or three slashes;
// nothing when it has none.
std::optional<std::pair<size_t, size_t>> userPartSpan(std::string_view url);

// The URL with its whole user part, user name and password, shown as ***
// ("http://***@host/path"): a user name alone may be a token.
std::string redactUrl(std::string_view url);

// The user information of a URL, percent-decoded.
struct UrlCredentials {
  std::string user;
  std::string password;
};

// The user information of `url` (taken as an http:// URL when it names no
// scheme) as the library sends it in Basic authorization, or nothing when
// the URL has none or the library would not use it.
std::optional<UrlCredentials> urlCredentials(const std::string& url);

// `url` without the user information urlCredentials finds in it, so that
// the library sends no Basic authorization of its own; unchanged when it
// finds none or splitUrl refuses the URL.
std::string withoutCredentials(const std::string& url);

// `text` with every URL's user part ("scheme://user:password@") shown as
// redactUrl shows it: a URL ends at white space or a double quote.
std::string redactUrlsIn(std::string_view text);

}  // namespace ondrik::httpx

namespace ondrik::httpx::url {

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
  Result<URL> parseRef(std::string_view ref, const TextMask* mask) const;
};

// Parses a URL reference (absolute or relative). Errors read
// `parse "<text>": <reason>`, quoting as `mask` shows it.
Result<URL> parse(std::string_view rawURL, const TextMask* mask);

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

}  // namespace ondrik::httpx::url
