// Answers that break HTTP on purpose: each is one clear transport error, or
// once the headers are in, a body error the reader reports, never a success;
// and bodies past the read limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/fetch_once.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/testkit/process_env.h"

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(c.reply);
    auto got = fetchOnce(srv.url("/v1/x"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/v1/x") + "\": " + c.cause);
  }
}

// A length that is no length leaves no answer; a chunk framing that breaks
// belongs to the body, whose reader reports it.
TEST(HostileServer, MalformedFramingIsRefused) {
  struct Case {
    std::string reply;
    bool inBody;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\n{}", false},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n{}", false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nab\r\n0\r\n\r\n", true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcdef\r\n0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    RawServer srv(c.reply);
    auto got = fetchOnce(srv.url("/"));
    if (!c.inBody) {
      EXPECT_FALSE(got.has_value()) << "status " << got->status << " body " << got->body;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_TRUE(got->bodyError.has_value()) << "body " << got->body;
  }
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999999\r\n\r\n{}");
  auto got = fetchOnce(srv.url("/"));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/") + "\": bad Content-Length \"99999999999999999999999999\"");
}

// Two lengths that disagree leave the body's end unknown: refused as soon as
// the second arrives, never waited on for the longer one. The same length
// twice is one length.
TEST(HostileServer, LengthsThatDisagreeAreRefusedAtOnce) {
  struct Case {
    const char* name;
    std::string head;
    std::string want;  // the error after `Get "<url>": `, or what the answer holds
  };
  const std::string stands = "200 {} complete";
  const Case cases[] = {
      {"a longer length second", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\n{}",
       "conflicting Content-Length \"2\" and \"5\""},
      {"a shorter length second", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-A: b\r\ncontent-length: 2\r\n\r\n{}",
       "conflicting Content-Length \"5\" and \"2\""},
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}", stands},
      {"an interim answer's length is its own",
       "HTTP/1.1 100 Continue\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", stands},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv([&](const std::string&, int) { return testing::RawReply{.head = c.head, .stall = true}; });
    auto got = fetchOnce(srv.url("/"));
    const std::string outcome =
        !got ? got.error().text()
             : std::to_string(got->status) + " " + got->body + " " +
                   (got->bodyError ? got->bodyError->text() : std::string("complete"));
    EXPECT_EQ(outcome, c.want == stands ? stands : "Get \"" + srv.url("/") + "\": " + c.want);
  }
}

// Once the header block is in, the answer stands: a body cut short is the
// answer's, with the bytes before the cut, for the reader to report.
TEST(HostileServer, ABodyCutAfterTheHeadersIsTheAnswers) {
  struct Case {
    const char* name;
    std::string reply;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a cut right after the headers", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 200, ""},
      {"a body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 200, "abc"},
      {"a chunked body without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
       200, "abc"},
      {"a problem cut short", "HTTP/1.1 404 Not Found\r\nContent-Length: 99\r\n\r\n{\"title\"", 404, "{\"title\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(c.reply);
    auto got = fetchOnce(srv.url("/v1/x"));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->body, c.body);
    ASSERT_TRUE(got->bodyError.has_value());
    EXPECT_EQ(got->bodyError->text(), "unexpected EOF");
  }
}

// Bodies are read through the limit and one byte more; then the transfer
// stops, so what the server does after that (cut, stall, go on for ever)
// changes nothing, costs no wait and is never held. A failure once the limit
// is reached comes after all a reader reads.
TEST(HostileServer, NothingPastTheLimitChangesTheAnswer) {
  const std::size_t limit = TransportSettings{}.maxBodyBytes;
  ASSERT_EQ(limit, 1048576u);
  struct Case {
    const char* name;
    std::size_t length;  // announced
    std::size_t sent;    // then a cut or a stall
    bool stall;
    std::size_t kept;
  };
  const Case cases[] = {
      {"exactly the limit, then a cut", limit + 100, limit, false, limit},
      {"past the limit, then a cut", 2 * limit, limit + 100, false, limit + 1},
      {"past the limit, then a stall", 2 * limit, limit + 100, true, limit + 1},
      {"an endless body", 20 * limit, 20 * limit, false, limit + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv([&c](const std::string&, int) {
      return testing::RawReply{.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.length) + "\r\n\r\n",
                               .fill = c.sent,
                               .pattern = "x",
                               .stall = c.stall};
    });
    // A time limit of 5 s: a wait for the stalled rest would end as a
    // deadline in the body's error.
    auto got = fetchOnce(srv.url("/"));
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->status, 200);
    EXPECT_FALSE(got->bodyError.has_value()) << got->bodyError->text();
    EXPECT_EQ(got->body.size(), c.kept);
    EXPECT_LE(got->body.capacity(), limit + 1);
    EXPECT_EQ(got->body.find_first_not_of('x'), std::string::npos);
  }
}

// A request may read further than the transport's limit: the support
// bundle's answers are read through 16 MiB.
TEST(HostileServer, ARequestsContextSetsItsOwnLimit) {
  constexpr std::size_t kSent = 20u << 20;
  RawServer srv([](const std::string&, int) {
    return testing::RawReply{.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSent) + "\r\n\r\n",
                             .fill = kSent,
                             .pattern = "x"};
  });
  testkit::WithTransportEnv vars;
  TransportSettings s;
  auto client = NewClient({5s, newDefaultTransport(s)});
  Request r;
  r.url = srv.url("/");
  r.ctx = withBodyLimit(Context::background(), 16u << 20);
  auto got = client->Do(r);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->body.size(), (16u << 20) + 1);
}

}  // namespace
}  // namespace ondrik::httpx
