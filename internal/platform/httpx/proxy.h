// Proxy choice from HTTPS_PROXY, HTTP_PROXY and NO_PROXY (each in upper or
// lower case, upper case first), by the usual rules: the proxy variable of the
// request's scheme, never for localhost or a loopback address, and not for a
// host that NO_PROXY lists. A run that looks like a CGI program
// (REQUEST_METHOD set) takes no proxy for plain http: HTTP_PROXY may then
// come from a client's "Proxy:" request header.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"

namespace ondrik::httpx {

struct ProxyConfig {
  std::string httpProxy;   // for http:// requests
  std::string httpsProxy;  // for https:// requests
  std::string noProxy;     // comma-separated exceptions
  bool cgi = false;        // REQUEST_METHOD is set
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

}  // namespace ondrik::httpx
