/*
 * Reads the proxy variables into a ProxyConfig and decides from it, per request, between a proxy
 * and a direct connection. usableProxyFor calls proxyForRequest, which calls proxyFor; an empty
 * string passed up this chain means direct. proxyFor holds the exceptions and returns at the first
 * that matches, while the outer two add the CGI refusal and the parsing of the URL. Addresses are
 * compared as 16 bytes, so one comparison serves IPv4 and IPv6.
 */
#include "internal/platform/httpx/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "internal/platform/core/ascii.h"

namespace ondrik::httpx {
namespace {

using Ip = std::array<unsigned char, 16>;  // IPv4 held in its IPv6-mapped form

std::optional<Ip> parseIp(std::string_view s) {
  std::string str(s);
  Ip ip{};
  in_addr v4{};
  if (::inet_pton(AF_INET, str.c_str(), &v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, &v4, 4);
    return ip;
  }
  if (::inet_pton(AF_INET6, str.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isV4(const Ip& ip) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, 12) == 0;
}

bool isLoopback(const Ip& ip) {
  if (isV4(ip)) return ip[12] == 127;
  static constexpr Ip kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kV6Loopback;
}

// host:port or [host]:port; false when there is no port or too many colons.
bool splitHostPort(std::string_view s, std::string_view& host, std::string_view& port) {
  if (!s.empty() && s[0] == '[') {
    size_t end = s.find(']');
    if (end == std::string_view::npos || end + 1 >= s.size() || s[end + 1] != ':') return false;
    host = s.substr(1, end - 1);
    port = s.substr(end + 2);
    return port.find(':') == std::string_view::npos;
  }
  size_t colon = s.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = s.substr(0, colon);
  port = s.substr(colon + 1);
  return host.find(':') == std::string_view::npos;
}

struct Setting {
  std::string value;
  std::string name;  // the variable that gave it, the upper-case one when none did
};

// A variable set to the empty string counts as unset, so an empty HTTP_PROXY still lets http_proxy
// apply.
Setting firstSet(const EnvLookup& env, const char* upper, const char* lowerName) {
  for (const char* n : {upper, lowerName}) {
    if (auto v = env(n); v && !v->empty()) return {*v, n};
  }
  return {{}, upper};
}

}  // namespace

ProxyConfig proxyConfigFromEnv(const EnvLookup& env) {
  if (!env) return {};
  const auto method = env("REQUEST_METHOD");
  Setting http = firstSet(env, "HTTP_PROXY", "http_proxy");
  Setting https = firstSet(env, "HTTPS_PROXY", "https_proxy");
  return {std::move(http.value),
          std::move(https.value),
          firstSet(env, "NO_PROXY", "no_proxy").value,
          method.has_value() && !method->empty(),
          std::move(http.name),
          std::move(https.name)};
}

Result<std::optional<ProxyUrl>> usableProxyFor(const ProxyConfig& cfg, std::string_view scheme,
                                               std::string_view host, std::string_view port, const TextMask* mask) {
  TRY_ASSIGN(url, proxyForRequest(cfg, scheme, host, port));
  if (url.empty()) return std::optional<ProxyUrl>();
  TRY_ASSIGN(proxy, parseProxyUrl(scheme == "https" ? cfg.httpsProxyVariable : cfg.httpProxyVariable, url, mask));
  return std::optional<ProxyUrl>(std::move(proxy));
}

Result<std::string> proxyForRequest(const ProxyConfig& cfg, std::string_view scheme, std::string_view host,
                                    std::string_view port) {
  std::string proxy = proxyFor(cfg, scheme, host, port);
  // Checked after the exceptions, so a loopback or NO_PROXY host still connects directly in a CGI
  // environment instead of failing.
  if (cfg.cgi && scheme == "http" && !proxy.empty())
    return fail(newError("refusing to use HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)"));
  return proxy;
}

std::string proxyFor(const ProxyConfig& cfg, std::string_view scheme, std::string_view host,
                     std::string_view port) {
  std::string proxy;
  if (scheme == "https") proxy = cfg.httpsProxy;
  else if (scheme == "http") proxy = cfg.httpProxy;
  if (proxy.empty()) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;

  // Filled in before the list is read, so that an entry "foo.com:443" matches an https request
  // that names no port.
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  const std::string h = ascii::lower(ascii::trimBlankOrBreak(host));
  // Host names are compared without regard to case. "localhost", written
  // fully qualified or not, and every name under it are the loopback
  // interface's (RFC 6761): a proxy would take them, and the token, away.
  const std::string_view unrooted = std::string_view(h).substr(0, h.ends_with('.') ? h.size() - 1 : h.size());
  if (unrooted == "localhost" || unrooted.ends_with(".localhost")) return {};
  const auto ip = parseIp(host);
  if (ip && isLoopback(*ip)) return {};

  size_t pos = 0;
  const std::string_view list = cfg.noProxy;
  // The last entry sets pos to size + 1, which ends the loop; an empty list makes one pass over an
  // empty entry.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string entry = ascii::lower(ascii::trimBlankOrBreak(list.substr(pos, comma - pos)));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (std::string_view(entry) == "*") return {};

    if (size_t slash = entry.find('/'); slash != std::string::npos) {  // CIDR
      auto net = parseIp(std::string_view(entry).substr(0, slash));
      const std::string bitsText = entry.substr(slash + 1);
      if (!net || bitsText.empty() || bitsText.find_first_not_of("0123456789") != std::string::npos) continue;
      // Cutting to four digits keeps stoi from overflowing: 99999999999 reads as 9999 and is
      // dropped as too long a prefix.
      int bits = std::stoi(bitsText.substr(0, 4));
      const bool v4Net = entry.find(':') == std::string::npos;
      if (bits > (v4Net ? 32 : 128)) continue;
      if (v4Net) bits += 96;
      // Names are not resolved here, so a CIDR entry matches only a host written as an address.
      if (!ip) continue;
      bool inside = true;
      for (int b = 0; b < bits && inside; ++b) {
        const int byte = b / 8, mask = 0x80 >> (b % 8);
        inside = ((*ip)[byte] & mask) == ((*net)[byte] & mask);
      }
      if (inside) return {};
      continue;
    }

    std::string_view ehost, eport;
    if (!splitHostPort(entry, ehost, eport)) {
      // A failed split may have written both views already ("::1" leaves ":" and "1"), so both are
      // set again.
      ehost = entry;
      eport = {};
    } else if (ehost.empty()) {
      continue;
    }
    if (auto eip = parseIp(ehost)) {
      if (ip && *ip == *eip && (eport.empty() || eport == port)) return {};
      continue;
    }
    if (ehost.empty()) continue;
    // "foo.com" matches foo.com and its subdomains; ".foo.com" and "*.foo.com" only subdomains.
    std::string suffix(ehost);
    if (suffix.starts_with("*.")) suffix.erase(0, 1);
    const bool matchHost = suffix[0] != '.';
    // The leading dot keeps the match on a label boundary: "foo.com" becomes ".foo.com", which
    // "a.foo.com" ends with and "xfoo.com" does not. The bare host is then compared without the
    // dot.
    if (matchHost) suffix = "." + suffix;
    const bool hit = h.ends_with(suffix) || (matchHost && h == std::string_view(suffix).substr(1));
    if (hit && (eport.empty() || eport == port)) return {};
  }
  return proxy;
}

}  // namespace ondrik::httpx
