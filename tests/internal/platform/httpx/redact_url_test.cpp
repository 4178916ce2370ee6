// The one rule for a URL the tool shows: its whole user part as ***.
#include <gtest/gtest.h>

#include "internal/platform/httpx/url.h"

namespace ondrik::httpx {
namespace {

TEST(RedactUrl, ShowsTheWholeUserPartAsStars) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://alice:s3cret@api.example.com:8443/v1?x=1", "https://***@api.example.com:8443/v1?x=1"},
      // A user name alone is a credential too (a token as the user).
      {"https://tok3n@api.example.com", "https://***@api.example.com"},
      {"http://SoLeUsEr-77@127.0.0.1:1/v1/auth/whoami", "http://***@127.0.0.1:1/v1/auth/whoami"},
      {"http://:pw@h/", "http://***@h/"},
      // The last "@" of the authority ends the user part.
      {"http://a@b:c@host/p", "http://***@host/p"},
      // An "@" after an authority that parses is the path's or the query's.
      {"https://host/path@x?q=a@b#f@g", "https://host/path@x?q=a@b#f@g"},
      {"http://[::1]:9/a@b", "http://[::1]:9/a@b"},
      // A password holding "/", "?", "#" or a blank: the authority before it
      // does not parse, and the user part runs to the text's last "@".
      {"http://u:S3C/RETPW@127.0.0.1:1/x", "http://***@127.0.0.1:1/x"},
      {"http://u:S3C?RE#TP W@[::1]:1", "http://***@[::1]:1"},
      {"socks5://p%0Au:pw@proxy.test:1080", "socks5://***@proxy.test:1080"},
      // A bare authority, and URLs mistyped with one or three slashes.
      {"user:pw@host:443", "***@host:443"},
      {"http:/alice:pw@127.0.0.1:1", "http:/***@127.0.0.1:1"},
      {"http:///alice:pw@127.0.0.1:1/v1", "http:///***@127.0.0.1:1/v1"},
      {"//alice@127.0.0.1:1", "//***@127.0.0.1:1"},
      {"host:443", "host:443"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactUrl(c.in), c.want) << c.in;
}

TEST(RedactUrl, EveryUrlOfATextAsItsOwnRuleShowsIt) {
  EXPECT_EQ(redactUrlsIn("Get \"http://bob@h:1/x\": see https://a:b@c/ or 'ftp://u@d' (mail bob@e)"),
            "Get \"http://***@h:1/x\": see https://***@c/ or 'ftp://***@d' (mail bob@e)");
}

}  // namespace
}  // namespace ondrik::httpx
