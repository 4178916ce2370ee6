/*
 * Checks how proxy settings are taken from environment variables and how a request's scheme, host
 * and port then decide between a proxy and a direct connection. The two steps are tested apart:
 * proxyConfigFromEnv reads through a lookup passed to it, and proxyFor gets a config built by
 * hand, so a failure points at one of them.
 */
#include "internal/platform/httpx/proxy.h"

#include <gtest/gtest.h>

#include "tests/testkit/env_map.h"

namespace ondrik::httpx {
namespace {

using testkit::mapEnv;

TEST(Proxy, VariablesByScheme) {
  // HTTP_PROXY is set in both spellings with different values, so the result shows that the
  // upper-case one wins.
  auto both = proxyConfigFromEnv(mapEnv({{"HTTP_PROXY", "http://UP"}, {"http_proxy", "http://low"},
                                         {"https_proxy", "https://low-s"}, {"no_proxy", "x"}}));
  EXPECT_EQ(both.httpProxy, "http://UP");
  EXPECT_EQ(both.httpsProxy, "https://low-s");
  EXPECT_EQ(both.noProxy, "x");
  // An empty upper-case variable does not hide the lower-case one.
  EXPECT_EQ(proxyConfigFromEnv(mapEnv({{"HTTPS_PROXY", ""}, {"https_proxy", "p"}})).httpsProxy, "p");
  // A default-constructed lookup must give an empty setting rather than fail.
  EXPECT_EQ(proxyConfigFromEnv(EnvLookup{}).httpProxy, "");
}

TEST(Proxy, Choice) {
  struct Case {
    const char* noProxy;
    const char* scheme;
    const char* host;
    const char* port;
    const char* want;  // "" = direct
  };
  const ProxyConfig base{"proxy:3128", "https://sproxy", ""};
  const Case cases[] = {
      {"", "http", "api.example", "", "http://proxy:3128"},
      {"", "https", "api.example", "", "https://sproxy"},
      {"", "ftp", "api.example", "", ""},
      {"", "http", "localhost", "8080", ""},
      {"", "http", "LOCALHOST", "8080", ""},
      {"", "https", "LocalHost", "", ""},
      // Loopback names all (RFC 6761), fully qualified or not.
      {"", "https", "localhost.", "", ""},
      {"", "http", "LOCALHOST.", "8080", ""},
      {"", "http", "api.localhost", "", ""},
      {"", "https", "a.b.LocalHost.", "", ""},
      {"", "http", "localhost.example", "", "http://proxy:3128"},
      {"", "http", "notlocalhost", "", "http://proxy:3128"},
      {"", "http", "localhost..", "", "http://proxy:3128"},
      {"", "http", "127.0.0.5", "", ""},
      {"", "http", "::1", "", ""},
      {"*", "https", "api.example", "", ""},
      {" other , EXAMPLE ", "http", "api.example", "", ""},
      {"example", "http", "example", "", ""},
      {".example", "http", "example", "", "http://proxy:3128"},
      {".example", "http", "api.example", "", ""},
      {"*.example", "http", "api.example", "", ""},
      {"ample", "http", "api.example", "", "http://proxy:3128"},
      {"api.example:8443", "https", "api.example", "8443", ""},
      {"api.example:8443", "https", "api.example", "", "https://sproxy"},
      {"10.0.0.0/8", "http", "10.1.2.3", "", ""},
      {"10.0.0.0/8", "http", "11.1.2.3", "", "http://proxy:3128"},
      {"10.0.0.0/8", "http", "tenner", "", "http://proxy:3128"},
      {"192.0.2.1", "http", "192.0.2.1", "", ""},
      {"192.0.2.1:80", "http", "192.0.2.1", "", ""},
      {"192.0.2.1:81", "http", "192.0.2.1", "", "http://proxy:3128"},
      {"2001:db8::/32", "https", "2001:db8::7", "", ""},
      {"[2001:db8::7]:443", "https", "2001:db8::7", "", ""},
  };
  for (const auto& c : cases) {
    ProxyConfig cfg = base;
    cfg.noProxy = c.noProxy;
    EXPECT_EQ(proxyFor(cfg, c.scheme, c.host, c.port), c.want)
        << c.noProxy << " | " << c.scheme << "://" << c.host << ":" << c.port;
  }
}

}  // namespace
}  // namespace ondrik::httpx
