// Server URLs as every builder parses and resolves them (shown through
// NewGetAuthWhoamiRequest: all builders share the step).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/httpx/url.h"
#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client {
namespace {

namespace url = httpx::url;

struct Case {
  std::string server;
  std::string want;  // the request URL, or the error text
};

TEST(ServerUrl, UnparsableTextsFailEveryBuilderAlike) {
  const std::vector<Case> cases = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"10.0.0.1:8080/", R"(parse "10.0.0.1:8080/": first path segment in URL cannot contain colon)"},
      {"http://a\x01" "b/", R"(parse "http://a\x01b/": net/url: invalid control character in URL)"},
      {"http://cp.example/\x7f", R"(parse "http://cp.example/\x7f": net/url: invalid control character in URL)"},
      {"http://cp.example/\n", R"(parse "http://cp.example/\n": net/url: invalid control character in URL)"},
      {"http://cp.example/%zz/", R"(parse "http://cp.example/%zz/": invalid URL escape "%zz")"},
      {"http://cp.example/%4", R"(parse "http://cp.example/%4": invalid URL escape "%4")"},
      {"http://cp%2example/", R"(parse "http://cp%2example/": invalid URL escape "%2e")"},
      {":8080/", R"(parse ":8080/": missing protocol scheme)"},
      {"http://cp.example:80a/", R"(parse "http://cp.example:80a/": invalid port ":80a" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://cp example/", R"(parse "http://cp example/": invalid character " " in host name)"},
      // A bad fragment is reported with the whole text.
      {"http://cp.example/#%zz", R"(parse "http://cp.example/#%zz": invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) {
    auto whoami = NewGetAuthWhoamiRequest(c.server);
    ASSERT_FALSE(whoami.has_value()) << c.server;
    EXPECT_EQ(whoami.error().text(), c.want);
    auto rotate = NewPostAuthTokenRotateRequest(c.server, codec::Uuid());
    ASSERT_FALSE(rotate.has_value());
    EXPECT_EQ(rotate.error().text(), c.want);
  }
}

// A reason never quotes a piece of the user part, from "://" to the last
// "@", where a password (holding "/", "?" or "#" too) lives; a piece after it
// is quoted, and every quoted text is cut as a server's is.
TEST(ServerUrl, NoReasonQuotesThePasswordAndQuotedTextsAreCut) {
  const std::string longPassword(1 << 20, 'p');
  const std::string longPort(1000, 'x');
  const std::string longPath(1000, 'a');
  const std::vector<Case> cases = {
      {"https://alice:Summer2024#@korvane.example.com/", R"(parse "https://***": invalid port after host)"},
      {"http://u:S3C/RETPW@127.0.0.1:1/", R"(parse "http://***@127.0.0.1:1/": invalid port after host)"},
      {"http://u:S3C?RETPW@127.0.0.1:1/", R"(parse "http://***@127.0.0.1:1/": invalid port after host)"},
      {"http://u:S3C/RETPW@[::1/", R"(parse "http://***@[::1/": invalid port after host)"},
      {"http://u:pa%zz@cp.example/", R"(parse "http://***@cp.example/": invalid URL escape)"},
      {"http://u:pa%zz/x@cp.example/", R"(parse "http://***@cp.example/": invalid port after host)"},
      {"http://us%zzer@cp.example/", R"(parse "http://***@cp.example/": invalid URL escape)"},
      {"http://u:" + longPassword + "#@cp.example/", R"(parse "http://***": invalid port after host)"},
      // After the user part a piece is the host's or the path's, and quoted.
      {"http://u:pw@cp.example:80a/", R"(parse "http://***@cp.example:80a/": invalid port ":80a" after host)"},
      {"http://u:pw@cp example/", R"(parse "http://***@cp example/": invalid character " " in host name)"},
      {"http://u:pw@cp.example/%zz/", R"(parse "http://***@cp.example/%zz/": invalid URL escape "%zz")"},
      {"http://cp.example:" + longPort + "/",
       "parse \"" + ("http://cp.example:" + longPort + "/").substr(0, 256) + "\": invalid port \"" +
           (":" + longPort).substr(0, 256) + "\" after host"},
      {"http://cp.example/" + longPath + "%zz",
       "parse \"" + ("http://cp.example/" + longPath).substr(0, 256) + "\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server.substr(0, 64));
    auto whoami = NewGetAuthWhoamiRequest(c.server);
    ASSERT_FALSE(whoami.has_value());
    EXPECT_EQ(whoami.error().text(), c.want);
  }
}

TEST(ServerUrl, OperationPathsResolveAgainstTheServer) {
  const std::vector<Case> cases = {
      {"https://cp.example/api/", "https://cp.example/api/v1/auth/whoami"},
      {"https://cp.example/", "https://cp.example/v1/auth/whoami"},
      // Without a trailing "/" the last segment of the base is replaced.
      {"https://cp.example/base", "https://cp.example/v1/auth/whoami"},
      {"https://cp.example/a/b", "https://cp.example/a/v1/auth/whoami"},
      {"https://cp.example", "https://cp.example/v1/auth/whoami"},
      // The server's query and fragment never reach a request.
      {"https://cp.example/base/?tenant=1#top", "https://cp.example/base/v1/auth/whoami"},
      {"https://cp.example/base/?", "https://cp.example/base/v1/auth/whoami"},
      {"https://cp.example/x?/", "https://cp.example/v1/auth/whoami"},
      // No scheme or host: the request is built, the HTTP client refuses it.
      {"", "/v1/auth/whoami"},
      {"/", "/v1/auth/whoami"},
      {"cp.example:8080/", "cp.example:///v1/auth/whoami"},
      {"HTTPS://CP.example/", "https://CP.example/v1/auth/whoami"},
      {"http://user:p%40ss@cp.example:8443/api/", "http://user:p%40ss@cp.example:8443/api/v1/auth/whoami"},
      {"http://[fe80::1%25en0]:8080/", "http://[fe80::1%25en0]:8080/v1/auth/whoami"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1/auth/whoami"},
      // The base keeps its own escaping.
      {"http://cp.example/a%2Fb/", "http://cp.example/a%2Fb/v1/auth/whoami"},
      {"http://cp.example/a b/", "http://cp.example/a%20b/v1/auth/whoami"},
      {"http://cp.example/x/../y/./", "http://cp.example/y/v1/auth/whoami"},
  };
  for (const auto& c : cases) {
    auto r = NewGetAuthWhoamiRequest(c.server);
    ASSERT_TRUE(r.has_value()) << c.server << ": " << r.error().text();
    EXPECT_EQ(r->url, c.want) << c.server;
  }
}

TEST(UrlEscaping, PathSegmentsAndQueryComponents) {
  EXPECT_EQ(url::pathEscape("azAZ09-._~$&+:=@"), "azAZ09-._~$&+:=@");
  EXPECT_EQ(url::pathEscape("a/b c?;,%#\"<>[]"), "a%2Fb%20c%3F%3B%2C%25%23%22%3C%3E%5B%5D");
  EXPECT_EQ(url::pathEscape("\xc3\xbc"), "%C3%BC");
  EXPECT_EQ(url::queryEscape("azAZ09-._~"), "azAZ09-._~");
  EXPECT_EQ(url::queryEscape("a b&c+d"), "a+b%26c%2Bd");
  EXPECT_EQ(url::queryEscape(":/=?@$,;"), "%3A%2F%3D%3F%40%24%2C%3B");
}

TEST(UrlEscaping, ValuesSortByKeyAndKeepTheOrderWithinAKey) {
  url::Values v;
  v.add("status", "x");
  v.add("b", "2");
  v.add("a b", "");
  v.add("b", "1");
  v.add("B", "0");
  EXPECT_EQ(v.encode(), "B=0&a+b=&b=2&b=1&status=x");
  EXPECT_EQ(url::Values().encode(), "");
}

}  // namespace
}  // namespace ondrik::client
