/*
 * Takes URLs apart and rebuilds them with libcurl's URL parser, and masks passwords in text with a
 * scan of its own. Each parsing function opens its own CurlUrl handle, so calls share no state and
 * may come in any order. Masking does not go through the parser, because it also has to work on
 * URLs the parser refuses. Error texts that quote a whole URL pass it through redactUrl first and
 * cut it to length afterwards. Removing credentials first asks whether there are any and whether
 * splitUrl accepts the URL, and hands the text back untouched otherwise.
 */
#include "internal/platform/httpx/urlparts.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>
#include <tuple>

#include <fmt/core.h>

#include "internal/platform/core/strfmt.h"

namespace ondrik::httpx {
namespace {

// Owns one libcurl URL handle for a scope. Copying is deleted because two owners would clean up
// the same handle.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // Copies the part out before freeing libcurl's buffer. An absent part and a failed read both
  // come back empty, so parseProxyUrl, which must tell them apart, calls curl_url_get itself.
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* v = nullptr;
    if (curl_url_get(h, part, &v, flags) != CURLUE_OK || v == nullptr) return {};
    std::string out(v);
    curl_free(v);
    return out;
  }
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alpha) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return lower(std::string(url.substr(0, i)));
    return {};
  }
  return {};
}

Result<UrlParts> splitUrl(const std::string& url) {
  const std::string scheme = urlScheme(url);
  if (scheme != "http" && scheme != "https")
    return fail(
        errorf("unsupported protocol scheme {}", quote(std::string_view(scheme).substr(0, kQuotedServerTextMax))));
  // A non-empty scheme was followed by ":", so skipping one more byte stays within the text.
  // rest[2] is read only once rest is known to be longer than "//".
  const auto rest = std::string_view(url).substr(scheme.size() + 1);
  if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#')
    return fail(newError("http: no Host in request URL"));
  CurlUrl u;
  // The password is masked before the cut: cutting first could drop the "@" that marks the user
  // part.
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS); rc != CURLUE_OK)
    return fail(errorf("parse {}: {}", quote(std::string_view(redactUrl(url)).substr(0, kQuotedServerTextMax)),
                       curl_url_strerror(rc)));
  UrlParts p{scheme, u.get(CURLUPART_HOST), u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
    p.host = p.host.substr(1, p.host.size() - 2);
  if (p.host.empty()) return fail(newError("http: no Host in request URL"));
  return p;
}

Result<std::string> resolveReference(const std::string& base, const std::string& ref) {
  CurlUrl u;
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
      rc != CURLUE_OK)
    return fail(newError(curl_url_strerror(rc)));
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(newError(curl_url_strerror(rc)));
  return u.get(CURLUPART_URL);
}

Result<ProxyUrl> parseProxyUrl(std::string_view variable, const std::string& url) {
  const auto refused = [&](std::string_view why) {
    return failf("{} {}: {}", variable, quote(std::string_view(redactUrl(url)).substr(0, kQuotedServerTextMax)), why);
  };
  CurlUrl u;
  // As the library parses a proxy: any scheme, judged below.
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return refused(curl_url_strerror(rc));
  // Read without the default-port flag, so a missing port stays empty, unlike in splitUrl.
  ProxyUrl p{url, std::string(variable), lower(u.get(CURLUPART_SCHEME)), u.get(CURLUPART_HOST),
             u.get(CURLUPART_PORT), {}, {}, false};
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), p.scheme) == std::end(kSchemes))
    return refused(
        fmt::format("unsupported proxy scheme {}", quote(std::string_view(p.scheme).substr(0, kQuotedServerTextMax))));
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
    p.host = p.host.substr(1, p.host.size() - 2);
  if (p.host.empty()) return refused("no host");
  // Matches a port made of zeros alone; "80" passes because "8" is found.
  if (!p.port.empty() && p.port.find_first_not_of('0') == std::string::npos)
    return refused(fmt::format("invalid port {}", quote(std::string_view(p.port).substr(0, kQuotedServerTextMax))));
  // The library takes a user name or password that does not decode (a
  // control byte in it) as no proxy at all.
  for (auto [part, missing, into, name] :
       {std::tuple{CURLUPART_USER, CURLUE_NO_USER, &p.user, "user name"},
        std::tuple{CURLUPART_PASSWORD, CURLUE_NO_PASSWORD, &p.password, "password"}}) {
    char* v = nullptr;
    // The result code matters here: a missing part is fine, an undecodable one refuses the proxy.
    const CURLUcode rc = curl_url_get(u.h, part, &v, CURLU_URLDECODE);
    if (rc == CURLUE_OK && v != nullptr) {
      *into = v;
      curl_free(v);
      // Either part sets this, so a password with an empty user name counts too.
      p.hasUser = true;
    } else if (rc == CURLUE_URLDECODE) {
      // Names the part but not its content, which may be secret.
      return refused(fmt::format("the {} decodes to a control character", name));
    } else if (rc != missing) {
      return refused(curl_url_strerror(rc));
    }
  }
  return p;
}

namespace {

// host, host:port or [address]:port with a port of digits alone: an
// authority that ends where a URL parser ends it.
bool parsesAsHostPort(std::string_view hp) {
  // The unsigned cast keeps bytes from 0x80 up from comparing as negative and being taken for
  // control bytes. A colon is allowed only inside a bracketed address.
  auto hostText = [](std::string_view h, bool address) {
    return std::none_of(h.begin(), h.end(), [address](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '[' || c == ']' ||
             (c == ':' && !address);
    });
  };
  std::string_view port;
  if (hp.starts_with('[')) {
    const std::size_t close = hp.find(']');
    if (close == std::string_view::npos || !hostText(hp.substr(1, close - 1), true)) return false;
    const std::string_view rest = hp.substr(close + 1);
    if (rest.empty()) return true;
    if (rest[0] != ':') return false;
    port = rest.substr(1);
  } else {
    const std::size_t colon = hp.find(':');
    if (!hostText(hp.substr(0, colon), false)) return false;
    if (colon == std::string_view::npos) return true;
    port = hp.substr(colon + 1);
  }
  // An empty port passes, so "host:" is accepted.
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string redactUrl(std::string_view url) {
  const size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  const size_t authStart = start + 3;
  size_t authEnd = url.find_first_of("/?#", authStart);
  if (authEnd == std::string_view::npos) authEnd = url.size();
  const std::string_view authority = url.substr(authStart, authEnd - authStart);
  // In a URL that parses, the user part ends at the authority's last "@".
  // One that does not parse may hold "/", "?", "#" or a blank in its
  // password: its user part runs to the last "@" of the whole text.
  size_t at = authority.rfind('@');
  const std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!parsesAsHostPort(hostPort)) at = url.substr(authStart).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::string_view user = url.substr(authStart, at);
  // The first colon ends the user name, so a password may itself hold colons: "u:a:b" becomes
  // "u:***".
  const size_t colon = user.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  return fmt::format("{}{}:***{}", url.substr(0, authStart), user.substr(0, colon), url.substr(authStart + at));
}

// Copies the text through, handing each URL found to redactUrl. `from` is the first byte not yet
// written out.
std::string redactUrlsIn(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
    // This separator lies inside a URL already written, such as one in its query.
    if (sep < from) continue;
    // The scheme: letters, digits, "+", "-" and "." back to a letter.
    std::size_t start = sep;
    auto schemeByte = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
             c == '.';
    };
    while (start > from && schemeByte(text[start - 1])) --start;
    while (start < sep && !((text[start] >= 'a' && text[start] <= 'z') || (text[start] >= 'A' && text[start] <= 'Z')))
      ++start;
    if (start == sep) continue;
    // A quoted URL ends where its quotation does ("\"" escaped inside a
    // double-quoted one), a bare one at white space or a double quote.
    const char opened = start > 0 ? text[start - 1] : '\0';
    std::size_t end = std::string_view::npos;
    if (opened == '"') {
      for (std::size_t i = sep; i < text.size() && end == std::string_view::npos; ++i) {
        // Steps over the escaped byte, so an escaped quote does not end the URL.
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') end = i;
      }
    } else if (opened == '\'') {
      end = text.find('\'', sep);
    } else {
      end = text.find_first_of(" \t\r\n\"", sep);
    }
    // With no terminator the URL runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(from, start - from));
    out += redactUrl(text.substr(start, end - start));
    // The terminator itself is left for the next copy.
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::optional<UrlCredentials> urlCredentials(const std::string& url) {
  if (url.find('@') == std::string::npos) return std::nullopt;
  CurlUrl u;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlCredentials c{u.get(CURLUPART_USER, CURLU_URLDECODE), u.get(CURLUPART_PASSWORD, CURLU_URLDECODE)};
  if (c.user.empty() && c.password.empty()) return std::nullopt;
  return c;
}

std::string withoutCredentials(const std::string& url) {
  // A URL the transport refuses as it stands is left for it to refuse.
  if (!urlCredentials(url) || !splitUrl(url)) return url;
  CurlUrl u;
  // The path is kept as written, so "/a/../b" is not collapsed in the rebuilt URL.
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK)
    return url;
  // A null value clears the part from the handle.
  curl_url_set(u.h, CURLUPART_USER, nullptr, 0);
  curl_url_set(u.h, CURLUPART_PASSWORD, nullptr, 0);
  return u.get(CURLUPART_URL);
}

}  // namespace ondrik::httpx
