// Proxy choice from HTTPS_PROXY, HTTP_PROXY and NO_PROXY (each in upper or
// lower case, upper case first), by the usual rules: the proxy variable of the
// request's scheme, never for localhost or a loopback address, and not for a
// host that NO_PROXY lists. A run that looks like a CGI program
// (REQUEST_METHOD set) takes no proxy for plain http: HTTP_PROXY may then
// come from a client's "Proxy:" request header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::httpx {

struct ProxyConfig {
  std::string httpProxy;   // for http:// requests
  std::string httpsProxy;  // for https:// requests
  std::string noProxy;     // comma-separated exceptions
  bool cgi = false;        // REQUEST_METHOD is set
  // The variables the two proxies came from, for the errors that name them.
  std::string httpProxyVariable = "HTTP_PROXY";
  std::string httpsProxyVariable = "HTTPS_PROXY";
};

ProxyConfig proxyConfigFromEnv(const EnvLookup& env);

// The proxy URL for a request to scheme://host:port (host without brackets;
// port empty for the scheme's default), or empty for a direct connection. A
// proxy given without a scheme is taken as http://.
std::string proxyFor(const ProxyConfig& cfg, std::string_view scheme, std::string_view host,
                     std::string_view port);

// proxyFor, refused for a plain-http request that would go through a proxy
// in a CGI environment.
Result<std::string> proxyForRequest(const ProxyConfig& cfg, std::string_view scheme, std::string_view host,
                                    std::string_view port);

// The rule every connection takes its proxy by: proxyForRequest's choice,
// read as libcurl reads a proxy (parseProxyUrl), or nothing for a direct
// connection. A proxy that cannot be used as written fails, naming its
// variable (its texts quoted as `mask` shows them), so that no request ever
// goes direct in its place.
Result<std::optional<ProxyUrl>> usableProxyFor(const ProxyConfig& cfg, std::string_view scheme,
                                               std::string_view host, std::string_view port, const TextMask* mask);

}  // namespace ondrik::httpx
