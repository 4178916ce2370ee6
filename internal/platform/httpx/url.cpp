/*
 * Takes URLs apart, joins them and renders them for display, by two separate routes. The functions
 * in the outer namespace use libcurl's URL parser, so what they accept matches what the transfer
 * library will, while the `url` namespace holds a parser of its own that keeps the original
 * spelling of paths and fragments. There, parse() splits off the fragment, then scheme, query,
 * authority and path, and str() puts the pieces back together. Both routes build their error texts
 * through userPartSpan() and redactUrl(), so that a user name or password is replaced by "***"
 * before a URL is quoted.
 */
#include "internal/platform/httpx/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <tuple>

#include <fmt/core.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::httpx {

namespace {

// Owns one libcurl URL handle for a scope. Copying is deleted because two owners would free the
// same handle.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // Copies the part out and frees libcurl's string. A part that is absent and one that cannot be
  // read both come back empty, so a caller that must tell them apart has to call curl_url_get()
  // itself, as parseProxyUrl() does.
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* v = nullptr;
    if (curl_url_get(h, part, &v, flags) != CURLUE_OK || v == nullptr) return {};
    std::string out(v);
    curl_free(v);
    return out;
  }
};

}  // namespace

std::string urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (ascii::isAlpha(c)) continue;
    if (i > 0 && (ascii::isDigit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':' && i > 0) return ascii::lower(url.substr(0, i));
    return {};
  }
  return {};
}

Result<UrlParts> splitUrl(const std::string& url, const TextMask* mask) {
  const std::string scheme = urlScheme(url);
  if (scheme != "http" && scheme != "https")
    return fail(errorf("unsupported protocol scheme {}", quoteShown(scheme, mask)));
  const auto rest = std::string_view(url).substr(scheme.size() + 1);
  if (!rest.starts_with("//") || rest.size() == 2 || rest[2] == '/' || rest[2] == '?' || rest[2] == '#')
    return fail(newError("http: no Host in request URL"));
  CurlUrl u;
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS); rc != CURLUE_OK)
    return fail(errorf("parse {}: {}", quoteShown(redactUrl(url), mask), curl_url_strerror(rc)));
  UrlParts p{scheme, u.get(CURLUPART_HOST), u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  // libcurl returns an IPv6 host in its brackets; they are dropped, so "[::1]" becomes "::1".
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
    p.host = p.host.substr(1, p.host.size() - 2);
  if (p.host.empty()) return fail(newError("http: no Host in request URL"));
  return p;
}

// Setting a URL on a handle that already holds one makes libcurl resolve the second against the
// first, so the base must be set before the reference. The base may keep its dot segments, since
// the second call, made without CURLU_PATH_AS_IS, removes them from the merged path.
Result<std::string> resolveReference(const std::string& base, const std::string& ref) {
  CurlUrl u;
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
      rc != CURLUE_OK)
    return fail(newError(curl_url_strerror(rc)));
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(newError(curl_url_strerror(rc)));
  return u.get(CURLUPART_URL);
}

Result<ProxyUrl> parseProxyUrl(std::string_view variable, const std::string& url, const TextMask* mask) {
  // Each refusal names the variable the URL came from and shows the URL with its user part
  // replaced.
  const auto refused = [&](std::string_view why) {
    return failf("{} {}: {}", variable, quoteShown(redactUrl(url), mask), why);
  };
  CurlUrl u;
  // As the library parses a proxy: any scheme, judged below.
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return refused(curl_url_strerror(rc));
  // The port is read without CURLU_DEFAULT_PORT, so it stays empty unless the URL gives one. The
  // URL itself is kept as written, credentials included, so `url` must go through redactUrl()
  // before it is shown.
  ProxyUrl p{url, std::string(variable), ascii::lower(u.get(CURLUPART_SCHEME)), u.get(CURLUPART_HOST),
             u.get(CURLUPART_PORT), {}, {}, false};
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), p.scheme) == std::end(kSchemes))
    return refused(fmt::format("unsupported proxy scheme {}", quoteShown(p.scheme, mask)));
  if (p.host.size() >= 2 && p.host.front() == '[' && p.host.back() == ']')
    p.host = p.host.substr(1, p.host.size() - 2);
  if (p.host.empty()) return refused("no host");
  // Catches a port made of zeros alone, such as "0"; an empty port means that none was given and
  // passes.
  if (!p.port.empty() && p.port.find_first_not_of('0') == std::string::npos)
    return refused(fmt::format("invalid port {}", quoteShown(p.port, mask)));
  // The library takes a user name or password that does not decode (a
  // control byte in it) as no proxy at all.
  for (auto [part, missing, into, name] :
       {std::tuple{CURLUPART_USER, CURLUE_NO_USER, &p.user, "user name"},
        std::tuple{CURLUPART_PASSWORD, CURLUE_NO_PASSWORD, &p.password, "password"}}) {
    // Read directly and not through get(), because the result code matters: a missing part is
    // fine, while one that fails to decode must stop the parse.
    char* v = nullptr;
    const CURLUcode rc = curl_url_get(u.h, part, &v, CURLU_URLDECODE);
    if (rc == CURLUE_OK && v != nullptr) {
      *into = v;
      curl_free(v);
      // Set by either part, so a password without a user name counts too.
      p.hasUser = true;
    } else if (rc == CURLUE_URLDECODE) {
      return refused(fmt::format("the {} decodes to a control character", name));
    } else if (rc != missing) {
      return refused(curl_url_strerror(rc));
    }
  }
  return p;
}

// Tells whether the text could be a host with an optional port, which userPartSpan() uses to
// notice that it has cut a password in two. "h:8080", "[::1]:80", "h:" and the empty string pass;
// "u:pw" does not, as its port is no number.
bool parsesAsHostPort(std::string_view hp) {
  // Colons are accepted only inside brackets, where they belong to an IPv6 address. Bytes above
  // 0x7f pass, so an internationalized host name is not mistaken for part of a password.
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
  return std::all_of(port.begin(), port.end(), ascii::isDigit);
}

// Finds the offsets of the user part, from its first byte up to but not including the "@", or
// nothing when there is none. It works on text that no parser accepts, because error messages
// quote such text.
std::optional<std::pair<size_t, size_t>> userPartSpan(std::string_view url) {
  // The authority follows "scheme://"; in a mistyped URL ("http:/user@host",
  // "http:///user@host", "//user@host") any number of slashes, and a bare
  // "user@host:port" starts with it.
  size_t start = 0;
  if (const size_t sep = url.find("://"); sep != std::string_view::npos) {
    start = sep + 3;
  } else if (const std::string scheme = urlScheme(url);
             !scheme.empty() && url.substr(scheme.size() + 1).starts_with('/')) {
    start = scheme.size() + 1;
  }
  while (start < url.size() && url[start] == '/') ++start;
  // The authority normally ends at the first "/", "?" or "#".
  size_t authEnd = url.find_first_of("/?#", start);
  if (authEnd == std::string_view::npos) authEnd = url.size();
  const std::string_view authority = url.substr(start, authEnd - start);
  // In a URL that parses, the user part ends at the authority's last "@".
  // One that does not parse may hold "/", "?", "#" or a blank in its
  // password: its user part runs to the last "@" of the whole text.
  size_t at = authority.rfind('@');
  const std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!parsesAsHostPort(hostPort)) at = url.substr(start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{start, start + at};
}

std::string redactUrl(std::string_view url) {
  const auto user = userPartSpan(url);
  if (!user) return std::string(url);
  return fmt::format("{}***{}", url.substr(0, user->first), url.substr(user->second));
}

// Applies redactUrl() to each URL found in running text, such as a log line or an error message.
// `from` marks how far the input has been copied to `out`; whatever lies between two URLs is
// copied as it is.
std::string redactUrlsIn(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 3)) {
    // This "://" lies inside a URL that was already written out, for example one passed in a
    // query, and handling it again would copy text twice.
    if (sep < from) continue;
    // The scheme: letters, digits, "+", "-" and "." back to a letter.
    std::size_t start = sep;
    auto schemeByte = [](char c) {
      return ascii::isAlnum(c) || c == '+' || c == '-' || c == '.';
    };
    while (start > from && schemeByte(text[start - 1])) --start;
    while (start < sep && !ascii::isAlpha(text[start]))
      ++start;
    // No scheme stands before the "://". `from` stays where it is, so the text is copied later
    // with whatever follows.
    if (start == sep) continue;
    // A quoted URL ends where its quotation does ("\"" escaped inside a
    // double-quoted one), a bare one at white space or a double quote.
    const char opened = start > 0 ? text[start - 1] : '\0';
    std::size_t end = std::string_view::npos;
    if (opened == '"') {
      for (std::size_t i = sep; i < text.size() && end == std::string_view::npos; ++i) {
        // Steps over the byte after a backslash, so that an escaped quote does not end the URL
        // early and leave the rest of a password in the output.
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') end = i;
      }
    } else if (opened == '\'') {
      end = text.find('\'', sep);
    } else {
      end = text.find_first_of(" \t\r\n\"", sep);
    }
    // An unclosed quotation, or a bare URL at the end, runs to the end of the text.
    if (end == std::string_view::npos) end = text.size();
    out.append(text.substr(from, start - from));
    out += redactUrl(text.substr(start, end - start));
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

// Gives the decoded user name and password, or nothing when the URL has neither or does not parse.
// The scheme may be missing, so "user:pw@host" works as well.
std::optional<UrlCredentials> urlCredentials(const std::string& url) {
  // Spares the parse for the common URL that cannot hold credentials.
  if (url.find('@') == std::string::npos) return std::nullopt;
  CurlUrl u;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME) != CURLUE_OK)
    return std::nullopt;
  UrlCredentials c{u.get(CURLUPART_USER, CURLU_URLDECODE), u.get(CURLUPART_PASSWORD, CURLU_URLDECODE)};
  if (c.user.empty() && c.password.empty()) return std::nullopt;
  return c;
}

// Returns the URL unchanged when it has no credentials or is not an http or https URL that
// splitUrl() accepts, so a bare "user:pw@host" keeps its user part. Otherwise libcurl reassembles
// the URL from its parts, with dot segments in the path left alone.
std::string withoutCredentials(const std::string& url) {
  // A URL the transport refuses as it stands is left for it to refuse.
  if (!urlCredentials(url) || !splitUrl(url, nullptr)) return url;
  CurlUrl u;
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS) !=
      CURLUE_OK)
    return url;
  // Setting a part to null removes it from the handle.
  curl_url_set(u.h, CURLUPART_USER, nullptr, 0);
  curl_url_set(u.h, CURLUPART_PASSWORD, nullptr, 0);
  return u.get(CURLUPART_URL);
}

}  // namespace ondrik::httpx

namespace ondrik::httpx::url {

namespace {

// The part of a URL a text belongs to. It decides which bytes escape() encodes, and which escapes
// and bytes unescape() refuses.
enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

using ascii::isHex;

// Called on hexadecimal digits only.
int unhex(char c) { return ascii::hexValue(c); }

bool isAlnum(unsigned char c) { return ascii::isAlnum(static_cast<char>(c)); }

// Which bytes a component keeps as they are; the rules follow RFC 3986 with
// the choices the rest of the tool's URL handling relies on.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  // Hosts and zones keep more punctuation than other parts, the brackets and colons of an IPv6
  // address among it. A "%" is not in the list, so the one before a zone is written as "%25".
  if (mode == Mode::Host || mode == Mode::Zone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      // These bytes are delimiters, and each part escapes those that would end it or split it. A
      // "/" stays in Path but becomes "%2F" in PathSegment, so that pathEscape("a/b") remains a
      // single segment.
      switch (mode) {
        case Mode::Path:
          return c == '?';
        case Mode::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::QueryComponent:
          return true;
        case Mode::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Writes an escaped byte as "%" and two upper-case digits: 0xE9 gives 14 and 9, hence "%E9". The
// upper case matters to setPath() and setFragment(), which compare this spelling with the one they
// were given.
std::string escape(std::string_view s, Mode mode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == Mode::QueryComponent) {
      // A literal "+" in a query component is escaped to "%2B", so the two stay distinct.
      out += '+';
    } else if (shouldEscape(c, mode)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// A reason that quotes a piece of the text being parsed ("invalid port
// \":x\" after host"). Where the piece stood is kept beside a copy, so that
// the parse can drop the quotation of a piece that came from the URL's user
// part, where a password lives, and quote any other as the run's mask shows
// it.
class QuotingReason final : public ErrorNode {
 public:
  // `piece` must be a view into the URL text being parsed, not into a copy, or overlaps() would
  // compare unrelated addresses. The address is kept as a number for comparison only and is not
  // read through; the text shown comes from the copy, which may outlive the URL.
  QuotingReason(std::string before, std::string_view piece, std::string after)
      : before_(std::move(before)),
        at_(reinterpret_cast<std::uintptr_t>(piece.data())),
        size_(piece.size()),
        piece_(piece),
        after_(std::move(after)) {}
  std::string text() const override { return shownWith(nullptr); }
  std::string shownWith(const TextMask* mask) const { return before_ + " " + quoteShown(piece_, mask) + after_; }
  // The reason without its quotation: "invalid port after host".
  std::string unquoted() const { return before_ + after_; }
  // Two half-open ranges overlap when each starts before the other ends. An empty piece counts as
  // one byte, so one standing inside the user part is still recognized.
  bool overlaps(std::string_view region) const {
    const auto from = reinterpret_cast<std::uintptr_t>(region.data());
    return !region.empty() && at_ < from + region.size() && from < at_ + std::max<std::size_t>(size_, 1);
  }

 private:
  std::string before_;
  std::uintptr_t at_;
  std::size_t size_;
  std::string piece_;
  std::string after_;
};

Error quoting(std::string before, std::string_view piece, std::string after = {}) {
  return Error(std::make_shared<QuotingReason>(std::move(before), piece, std::move(after)));
}

Error escapeError(std::string_view s) { return quoting("invalid URL escape", s); }

// Works in two passes: the first checks each escape and, for hosts and zones, each plain ASCII
// byte; the second decodes. A "+" stays a "+" in each mode, so this is not a decoder for form
// data.
Result<std::string> unescape(std::string_view s, Mode mode) {
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      // Both digits must lie within the text; for a cut-off "%4" the substr() below simply quotes
      // what is there.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return fail(escapeError(s.substr(i, 3)));
      }
      // A host may only escape bytes beyond ASCII, apart from the "%25" that
      // introduces an IPv6 zone.
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return fail(escapeError(s.substr(i, 3)));
      }
      if (mode == Mode::Zone) {
        const auto v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
        // A zone may escape "%", a blank and the bytes a host could hold unescaped; "%2F" is
        // refused, since "/" is not one of them.
        if (s.substr(i, 3) != "%25" && v != ' ' && shouldEscape(v, Mode::Host)) {
          return fail(escapeError(s.substr(i, 3)));
        }
      }
      i += 3;
    } else {
      const auto u = static_cast<unsigned char>(c);
      if ((mode == Mode::Host || mode == Mode::Zone) && u < 0x80 && shouldEscape(u, mode)) {
        return fail(quoting("invalid character", s.substr(i, 1), " in host name"));
      }
      ++i;
    }
  }
  std::string out;
  out.reserve(s.size());
  // Needs no bounds or digit checks, as the first pass returned on a malformed escape. "%2F" gives
  // 2 << 4 | 15 = 47, which is "/".
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
      i += 3;
    } else {
      out += s[i];
      ++i;
    }
  }
  return out;
}

bool containsCtl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

// `rest` is a view into the text that was split, so it must not outlive that text. It also has to
// be a view for QuotingReason to locate pieces by address.
struct SchemeSplit {
  std::string scheme;
  std::string_view rest;
};

// Unlike urlScheme(), this keeps the case and treats a leading colon as an error. Text without a
// scheme is no error: it comes back whole in `rest`, to be parsed as a relative reference.
Result<SchemeSplit> getScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (ascii::isAlpha(c)) continue;
    if (ascii::isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{"", raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail(newError("missing protocol scheme"));
      return SchemeSplit{std::string(raw.substr(0, i)), raw.substr(i + 1)};
    }
    // Any other byte: there is no scheme.
    return SchemeSplit{"", raw};
  }
  return SchemeSplit{"", raw};
}

// Expects the colon to be included: an empty text and a lone ":" are both valid, "80" is not. Only
// the form is checked, not the number's range.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), ascii::isDigit);
}

// Decodes the host and leaves the port and any brackets in the result, so URL::host holds
// "[::1]:80" as one text.
Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.rfind(']');
    if (close == std::string_view::npos) return fail(newError("missing ']' in host"));
    const std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return fail(quoting("invalid port", colonPort, " after host"));
    }
    // A zone follows other escape rules than the address, so the text is decoded in three pieces:
    // "[fe80::1%25en0]:80" splits into "[fe80::1", "%25en0" and "]:80" and gives
    // "[fe80::1%en0]:80".
    const size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      TRY_ASSIGN(h1, unescape(host.substr(0, zone), Mode::Host));
      TRY_ASSIGN(h2, unescape(host.substr(zone, close - zone), Mode::Zone));
      TRY_ASSIGN(h3, unescape(host.substr(close), Mode::Host));
      return h1 + h2 + h3;
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return fail(quoting("invalid port", colonPort, " after host"));
    }
  }
  return unescape(host, Mode::Host);
}

// Checked before decoding, which is why "%" is allowed. An "@" can appear because parseAuthority()
// splits at the last one.
bool validUserinfo(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Result<void> parseAuthority(std::string_view authority, URL& u) {
  const size_t at = authority.rfind('@');
  TRY_ASSIGN(host, parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1)));
  u.host = std::move(host);
  if (at == std::string_view::npos) return ok();
  const std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return fail(newError("net/url: invalid userinfo"));
  Userinfo ui;
  // Only the first colon separates, so a password may contain more. "u:" sets an empty password
  // and "u" sets none, a difference Userinfo::str() preserves.
  const size_t colon = userinfo.find(':');
  if (colon == std::string_view::npos) {
    TRY_ASSIGN(name, unescape(userinfo, Mode::UserPassword));
    ui.username = std::move(name);
  } else {
    TRY_ASSIGN(name, unescape(userinfo.substr(0, colon), Mode::UserPassword));
    TRY_ASSIGN(pass, unescape(userinfo.substr(colon + 1), Mode::UserPassword));
    ui.username = std::move(name);
    ui.password = std::move(pass);
  }
  u.user = std::move(ui);
  return ok();
}

// `rawPath` is filled only when escaping the decoded path would not give back the same text.
// "/a%20b" needs no raw form, but "/a%2Fb" decodes to "/a/b" and would lose its escape without
// one.
Result<void> setPath(URL& u, std::string_view p) {
  TRY_ASSIGN(path, unescape(p, Mode::Path));
  u.rawPath = (escape(path, Mode::Path) == p) ? std::string() : std::string(p);
  u.path = std::move(path);
  return ok();
}

Result<void> setFragment(URL& u, std::string_view f) {
  TRY_ASSIGN(frag, unescape(f, Mode::Fragment));
  u.rawFragment = (escape(frag, Mode::Fragment) == f) ? std::string() : std::string(f);
  u.fragment = std::move(frag);
  return ok();
}

// Accepts more than escape() would write: the listed bytes pass in each mode, so a path spelled
// with "[" keeps it and is not rewritten to "%5B".
bool validEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (shouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Parses what stands before the "#". The query is cut off before slashes are looked for, since a
// query may hold slashes and colons of its own.
Result<URL> parseNoFragment(std::string_view raw) {
  if (containsCtl(raw)) return fail(newError("net/url: invalid control character in URL"));
  URL u;
  if (raw == "*") {
    u.path = "*";
    return u;
  }
  TRY_ASSIGN(split, getScheme(raw));
  u.scheme = ascii::lower(split.scheme);
  std::string_view rest = split.rest;
  // A single "?" at the very end is remembered in `forceQuery`, or str() would drop it, as an
  // empty query looks like none.
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      // A rootless path after a scheme is opaque (RFC 3986).
      u.opaque = std::string(rest);
      return u;
    }
    // A relative-path reference: its first segment may not hold a colon, or
    // it would read as a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return fail(newError("first path segment in URL cannot contain colon"));
    }
  }
  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    TRY(parseAuthority(authority, u));
  } else if (!u.scheme.empty() && rest.starts_with("/")) {
    u.omitHost = true;
  }
  TRY(setPath(u, rest));
  return u;
}

// What of `whole` may hold a password: from "://" to its last "@" (a
// password may hold "/", "?" or "#", so the authority's end says nothing).
std::string_view userPart(std::string_view whole) {
  // Returns a view into `whole`, as overlaps() compares its address with that of the quoted piece.
  const size_t sep = whole.find("://");
  const size_t at = whole.rfind('@');
  if (sep == std::string_view::npos || at == std::string_view::npos || at < sep + 3) return {};
  return whole.substr(sep + 3, at - sep - 3);
}

// A URL's user part is never shown, not even the part of one (a password
// holding a "#") that the text before the fragment, `text` of `whole`,
// holds; nor does the reason quote any piece of it. Quoted texts are cut as
// a server's are.
Error parseError(std::string_view text, const Error& reason, std::string_view whole, const TextMask* mask) {
  std::string shown = redactUrl(text);
  if (shown == text && whole.size() > text.size()) {
    if (const auto user = userPartSpan(whole); user && user->first < text.size())
      shown = std::string(text.substr(0, user->first)) + "***";
  }
  // In that same example the reason would quote ":p", which is part of the password, so it is
  // reduced to "invalid port after host".
  Error why = reason;
  if (const auto* q = dynamic_cast<const QuotingReason*>(reason.node()))
    why = newError(q->overlaps(userPart(whole)) ? q->unquoted() : q->shownWith(mask));
  return wrapWithText(why, "parse " + quoteShown(shown, mask) + ": " + why.text());
}

// Merges and removes dot segments (RFC 3986, sections 5.2.3 and 5.2.4).
std::string resolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const size_t i = base.rfind('/');
    full = std::string(i == std::string_view::npos ? std::string_view() : base.substr(0, i + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";

  // `dst` starts with a slash of its own, and an absolute path adds a second. For "/a/b/../d" it
  // grows to "//a/b", falls back to "//a" at "..", and ends as "//a/d"; the last step removes the
  // extra slash, giving "/a/d".
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = found ? remaining.substr(0, slash) : remaining;
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      const std::string str = dst.substr(1);
      const size_t index = str.rfind('/');
      dst = "/";
      // Nothing is left to remove, so ".." stops at the root. `first` is set again to keep the
      // next segment from adding another slash.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
    } else {
      if (!first) dst += '/';
      dst += elem;
      first = false;
    }
  }
  // A path that ends in a dot segment names a directory, so it keeps a closing slash: "/a/b/.."
  // gives "/a/".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

std::string Userinfo::str() const {
  std::string out = escape(username, Mode::UserPassword);
  if (password) out += ":" + escape(*password, Mode::UserPassword);
  return out;
}

// Prefers the spelling the URL was parsed with, but only while it still decodes to `path`. Code
// that changes `path` and leaves `rawPath` alone therefore gets the new path, freshly escaped.
std::string URL::escapedPath() const {
  if (!rawPath.empty() && validEncoded(rawPath, Mode::Path)) {
    auto p = unescape(rawPath, Mode::Path);
    if (p.has_value() && *p == path) return rawPath;
  }
  // escape() would turn the "*" of a server-wide request into "%2A".
  if (path == "*") return "*";
  return escape(path, Mode::Path);
}

std::string URL::escapedFragment() const {
  if (!rawFragment.empty() && validEncoded(rawFragment, Mode::Fragment)) {
    auto f = unescape(rawFragment, Mode::Fragment);
    if (f.has_value() && *f == fragment) return rawFragment;
  }
  return escape(fragment, Mode::Fragment);
}

// Shows the user name and password in full; text meant for display has to go through redactUrl().
std::string URL::str() const {
  std::string buf;
  if (!scheme.empty()) {
    buf += scheme;
    buf += ':';
  }
  if (!opaque.empty()) {
    buf += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || user) {
      if (!(omitHost && host.empty() && !user)) {
        if (!host.empty() || !path.empty() || user) buf += "//";
        if (user) {
          buf += user->str();
          buf += '@';
        }
        if (!host.empty()) buf += escape(host, Mode::Host);
      }
    }
    const std::string p = escapedPath();
    // Without this slash a path such as "x" would run into the host name.
    if (!p.empty() && p[0] != '/' && !host.empty()) buf += '/';
    if (buf.empty()) {
      // A first segment with a colon would read as a scheme (RFC 3986, 4.2).
      if (std::string_view(p).substr(0, p.find('/')).find(':') != std::string_view::npos) buf += "./";
    }
    buf += p;
  }
  if (forceQuery || !rawQuery.empty()) {
    buf += '?';
    buf += rawQuery;
  }
  if (!fragment.empty()) {
    buf += '#';
    buf += escapedFragment();
  }
  return buf;
}

// Works from the most complete reference to the least: one with a scheme, host or user stands
// alone, an opaque one takes only the scheme, and the rest borrow from this URL what they lack.
URL URL::resolveReference(const URL& ref) const {
  URL u = ref;
  if (ref.scheme.empty()) u.scheme = scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
    (void)setPath(u, resolvePath(ref.escapedPath(), ""));
    return u;
  }
  if (!ref.opaque.empty()) {
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  // An empty reference or a bare "#f" keeps this URL's query; "?q" brings its own and keeps only
  // the path.
  if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
    u.rawQuery = rawQuery;
    if (ref.fragment.empty()) {
      u.fragment = fragment;
      u.rawFragment = rawFragment;
    }
  }
  // An opaque URL has no path to merge with, so its text is carried over unchanged.
  if (ref.path.empty() && !opaque.empty()) {
    u.opaque = opaque;
    u.user.reset();
    u.host.clear();
    u.path.clear();
    return u;
  }
  // The paths are then merged in escaped form, so that a "%2F" inside a segment is not taken for a
  // separator. setPath() can ignore its result there because escapedPath() returns text that
  // decodes.
  u.host = host;
  u.user = user;
  (void)setPath(u, resolvePath(escapedPath(), ref.escapedPath()));
  return u;
}

Result<URL> URL::parseRef(std::string_view ref, const TextMask* mask) const {
  TRY_ASSIGN(r, parse(ref, mask));
  return resolveReference(r);
}

// Splits at the first "#" and passes the full text to parseError() as well, since a password
// holding a "#" ends up on both sides of the split.
Result<URL> parse(std::string_view rawURL, const TextMask* mask) {
  const size_t hash = rawURL.find('#');
  const std::string_view u = rawURL.substr(0, hash);
  auto parsed = parseNoFragment(u);
  if (!parsed.has_value()) return fail(parseError(u, parsed.error(), rawURL, mask));
  if (hash == std::string_view::npos) return parsed;
  const std::string_view frag = rawURL.substr(hash + 1);
  // A "#" with nothing after it is dropped and does not reappear in str().
  if (frag.empty()) return parsed;
  auto set = setFragment(*parsed, frag);
  if (!set.has_value()) return fail(parseError(rawURL, set.error(), rawURL, mask));
  return parsed;
}

std::string pathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }

std::string queryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }

// Sorts by key, with a stable sort so that values of the same key keep their order: b=2, a=1, b=1
// gives "a=1&b=2&b=1". Pointers are sorted, which leaves `pairs_` as it was.
std::string Values::encode() const {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  sorted.reserve(pairs_.size());
  for (const auto& p : pairs_) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string out;
  for (const auto* p : sorted) {
    if (!out.empty()) out += '&';
    out += queryEscape(p->first);
    out += '=';
    out += queryEscape(p->second);
  }
  return out;
}

}  // namespace ondrik::httpx::url
