// URL pieces the transport and client need (over libcurl's URL parser).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/core/errors.h"

namespace ondrik::httpx {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without IPv6 brackets
  std::string port;    // explicit port or the scheme's default
};

// The scheme before the first ':' when the text starts with one, else empty.
std::string urlScheme(std::string_view url);

// Splits an http or https URL; fails with `unsupported protocol scheme "x"`
// or "http: no Host in request URL".
Result<UrlParts> splitUrl(const std::string& url);

// `ref` resolved against `base` (absolute or relative reference).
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
// the URL's password masked and no reason quoting any of its user part.
Result<ProxyUrl> parseProxyUrl(std::string_view variable, const std::string& url);

// The URL with the password of its user information replaced by ***.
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

// `text` with the password of every "scheme://user:password@" in it
// replaced by ***: a URL ends at white space or a double quote.
std::string redactUrlsIn(std::string_view text);

}  // namespace ondrik::httpx
