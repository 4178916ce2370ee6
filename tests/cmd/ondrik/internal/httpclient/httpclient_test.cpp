/*
 * Checks what the two client constructors accept and what their clients put on the wire.
 * Construction trims the token and refuses a missing server, a blank token or an oversized one.
 * The remaining tests send real requests to a local server, which either records them so that the
 * Authorization header can be compared, or holds its answer so that the client's time limit takes
 * effect.
 */
#include "cmd/ondrik/internal/httpclient/httpclient.h"

#include <gtest/gtest.h>

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/test_server.h"

namespace ondrik::httpclient {
namespace {

using namespace std::chrono_literals;
using httpx::testing::TestServer;

TEST(HttpClient, RefusesMissingServerOrToken) {
  struct Case {
    const char* name;
    Result<std::shared_ptr<client::ClientInterface>> got;
    const Error& want;
  };
  // The first case lacks both server and token, so its error shows which check comes first. The
  // blank token consists of white space only and counts as empty once trimmed.
  const Case cases[] = {
      {"empty server before the token is looked at", NewClient("", "", {}), ErrEmptyServer},
      {"blank token", NewClient("https://api", " \t\n", {}), ErrEmptyToken},
      {"unauthenticated without server", NewUnauthenticatedClient("", {}), ErrEmptyServer},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got.has_value()) << c.name;
    EXPECT_EQ(c.got.error(), c.want) << c.name;
  }
  EXPECT_EQ(ErrEmptyServer.text(), "server URL is required");
  EXPECT_EQ(ErrEmptyToken.text(), "bearer token is required");
  // A server without a scheme is not judged here.
  EXPECT_TRUE(NewClient("api.example:8443", "t", {}).has_value());
}

// The token may be as large as a token file, white space around it aside.
TEST(HttpClient, TokenSizeLimit) {
  // The limit is inclusive and applies after trimming: the next text has 65539 characters, but
  // only 65536 remain without the blank and line breaks.
  EXPECT_TRUE(NewClient("https://api", std::string(65536, 'a'), {}).has_value());
  EXPECT_TRUE(NewClient("https://api", " \n" + std::string(65536, 'a') + "\n", {}).has_value());
  auto over = NewClient("https://api", std::string(65537, 'a'), {});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), "bearer token exceeds the 65536-byte limit");
}

TEST(HttpClient, BearerHeaderExactlyOnceAndOnlyWhenAuthenticated) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t](const httplib::Request& req, httplib::Response& res) {
      t.record(req);
      res.set_content("{}", "application/json");
    });
  });
  const std::string server = "http://127.0.0.1:" + std::to_string(srv.port());
  const Context ctx = Context::background();

  // The white space around the token must not reach the header, which is expected below as "Bearer
  // tok-123".
  auto authed = NewClient(server, "  tok-123\n", {});
  ASSERT_TRUE(authed.has_value()) << authed.error().text();
  ASSERT_TRUE((*authed)->GetAuthWhoami(ctx).has_value());
  // The operation's own Authorization parameter is replaced, not doubled.
  client::ListNodruneArtifactsParams params;
  params.Authorization = "Bearer agent-token";
  ASSERT_TRUE((*authed)->ListNodruneArtifacts(ctx, &params).has_value());

  auto anon = NewUnauthenticatedClient(server, {});
  ASSERT_TRUE(anon.has_value());
  ASSERT_TRUE((*anon)->GetAuthWhoami(ctx).has_value());

  // The calls ran one after another, so the index tells them apart: 0 and 1 come from the client
  // with a token, 2 from the one without.
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_EQ(seen[i].headers.count("Authorization"), 1u) << seen[i].target;
    EXPECT_EQ(seen[i].headers.find("Authorization")->second, "Bearer tok-123") << seen[i].target;
  }
  EXPECT_EQ(seen[0].target, "/v1/auth/whoami");
  EXPECT_EQ(seen[2].headers.count("Authorization"), 0u);
}

TEST(HttpClient, TimeoutOptionLimitsEachRequest) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t](const httplib::Request&, httplib::Response&) { t.hang(); });
  });
  const std::string server = "http://127.0.0.1:" + std::to_string(srv.port());
  auto c = NewClient(server, "t", {200ms});
  ASSERT_TRUE(c.has_value());
  // The server holds its answer for 10 s, a third of the 30 s a client
  // without the option waits: a time-out is the option's.
  const auto start = std::chrono::steady_clock::now();
  auto got = (*c)->GetAuthWhoami(Context::background());
  // The lower bound shows that the call really waited and did not fail early for another reason. A
  // steady clock is used because changes to the system time do not affect it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  ASSERT_FALSE(got.has_value());
  // The background context has no deadline of its own, so this cause can only come from the
  // client's limit.
  EXPECT_TRUE(is(got.error(), httpx::ErrDeadlineExceeded));
  EXPECT_EQ(got.error().text(), "Get \"" + server +
                                    "/v1/auth/whoami\": context deadline exceeded (Client.Timeout exceeded while "
                                    "awaiting headers)");
}

}  // namespace
}  // namespace ondrik::httpclient
