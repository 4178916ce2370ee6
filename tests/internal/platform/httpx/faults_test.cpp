// Transport faults with one exact error line each: a TLS handshake that never
// ends, Content-Length values past the 64-bit range, and Location headers far
// longer than any error line should quote.
#include <gtest/gtest.h>

#include <string>

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/fetch_once.h"
#include "tests/internal/platform/httpx/raw_server.h"

namespace ondrik::httpx {
namespace {

using namespace std::chrono_literals;
using testing::fetchOnce;
using testing::RawServer;

// The server takes the connection and never answers the ClientHello (the raw
// server waits for an HTTP header block that never comes).
TEST(TransportFaults, AStalledTlsHandshakeIsNamedAsSuch) {
  RawServer srv("");
  const std::string url = "https" + srv.url("/v1/x").substr(4);
  TransportSettings s;
  s.connectTimeout = 300ms;
  auto got = fetchOnce(url, s);
  ASSERT_FALSE(got.has_value()) << "status " << got->status;
  EXPECT_EQ(got.error().text(), "Get \"" + url + "\": net/http: TLS handshake timeout");
}

TEST(TransportFaults, ContentLengthBeyondSixtyFourBitsIsRefused) {
  const char* lengths[] = {"9223372036854775808", "18446744073709551615", "18446744073709551616",
                           "99999999999999999999"};
  for (const char* v : lengths) {
    SCOPED_TRACE(v);
    RawServer srv(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + v + "\r\n\r\n{}");
    auto got = fetchOnce(srv.url("/"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/") + "\": bad Content-Length \"" + v + "\"");
  }
  // The largest length is a length: the short body is what fails.
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n{}");
  auto got = fetchOnce(srv.url("/"));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->body, "{}");
  ASSERT_TRUE(got->bodyError.has_value());
  EXPECT_EQ(got->bodyError->text(), "unexpected EOF");
}

// A Location of 100 KB reaches the error line cut to 256 bytes, wherever the
// line quotes it.
TEST(TransportFaults, AHugeLocationIsQuotedCut) {
  const std::string pad(100000, 'a');
  auto cut = [](const std::string& s) { return s.substr(0, 256); };
  struct Case {
    const char* name;
    std::string location;
    std::string (*want)(const std::string& self, const std::string& location, const std::string& cutLocation);
  };
  const Case cases[] = {
      {"a hop to a closed port", "http://127.0.0.1:1/" + pad,
       [](const std::string&, const std::string&, const std::string& c) {
         return "Get \"" + c + "\": dial tcp 127.0.0.1:1: connect: connection refused";
       }},
      {"a Location that is no URL", "http://[" + pad,
       [](const std::string& self, const std::string&, const std::string& c) {
         return "Get \"" + self + "\": failed to parse Location header \"" + c + "\": Bad IPv6 address";
       }},
      {"endless redirects to a relative path", pad,
       [](const std::string&, const std::string&, const std::string& c) {
         return "Get \"" + c + "\": stopped after 10 redirects";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv("HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
    auto got = fetchOnce(srv.url("/start"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), c.want(srv.url("/start"), c.location, cut(c.location)));
  }
}

}  // namespace
}  // namespace ondrik::httpx
