// Answers that break HTTP on purpose: each is one clear transport error,
// never a success.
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

TEST(HostileServer, BrokenAnswersAreTransportErrors) {
  struct Case {
    const char* name;
    std::string reply;
    std::string cause;  // after `Get "<url>": `
  };
  const Case cases[] = {
      {"a 204 cut inside its headers", "HTTP/1.1 204 No Content\r\nX-Req", "unexpected EOF"},
      {"a 200 cut after a header line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", "unexpected EOF"},
      {"a status line alone", "HTTP/1.1 200 OK\r\n", "unexpected EOF"},
      {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(c.reply);
    auto got = fetchOnce(srv.url("/v1/x"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/v1/x") + "\": " + c.cause);
  }
}

TEST(HostileServer, MalformedFramingIsRefused) {
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\n{}",
      "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nab\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcdef\r\n0\r\n\r\n",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    RawServer srv(reply);
    auto got = fetchOnce(srv.url("/"));
    EXPECT_FALSE(got.has_value()) << "status " << got->status << " body " << got->body;
  }
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\n{}");
  auto got = fetchOnce(srv.url("/"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/") + "\": bad Content-Length \"99999999999999999999999999\"");
}

// An endless body costs at most the transport's cut: the first 16 MiB are the
// answer and the rest is never read.
TEST(HostileServer, ABodyPastTheCutIsKeptUpToIt) {
  constexpr std::size_t kSent = 20u << 20;
  testing::RawServer srv([](const std::string&, int) {
    return testing::RawReply{.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSent) + "\r\n\r\n",
                             .fill = kSent,
                             .pattern = "x"};
  });
  auto got = fetchOnce(srv.url("/"));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body.size(), TransportSettings{}.maxBodyBytes);
  EXPECT_EQ(got->body.find_first_not_of('x'), std::string::npos);
}

}  // namespace
}  // namespace ondrik::httpx
