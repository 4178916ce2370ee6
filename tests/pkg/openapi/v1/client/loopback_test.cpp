// Requests of the client sent through the platform's libcurl HTTP client to
// a loopback server, checking what arrives on the wire.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/core/env.h"
#include "internal/platform/httpx/transport.h"
#include "pkg/openapi/v1/client/client.h"
#include "tests/testkit/lazy_pool.h"
#include "tests/testkit/process_env.h"

namespace ondrik::client {
namespace {

struct Received {
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::string body;
};

class LoopbackServer {
 public:
  LoopbackServer() {
    // httplib runs handlers on the threads of its task queue, so the list is guarded by a mutex
    // that received() takes as well.
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      // `target` is the request target as sent, query included and escapes not decoded, which lets
      // a test compare the exact encoding.
      received_.push_back({req.method, req.target, req.headers, req.body});
      res.status = 200;
      res.set_content("{}", "application/json");
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    server_.Put(".*", record);
    server_.Patch(".*", record);
    server_.Delete(".*", record);
    // Has to be set before the thread starts listening, since httplib creates its queue at that
    // point.
    server_.new_task_queue = testkit::LazyPool::factory();
    // Binding here rather than in the thread makes the port known before url() can be called.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // listen_after_bind returns only once the server is stopped, so the stop has to come before
    // the join.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy made under the lock, so the caller can read it while the server goes on.
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mu_);
    return received_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Received> received_;
};

// A missing field and an empty one both give ""; `present` is there to tell them apart.
std::string header(const httplib::Headers& h, const std::string& name, bool* present = nullptr) {
  auto it = h.find(name);
  if (present != nullptr) *present = it != h.end();
  return it == h.end() ? "" : it->second;
}

TEST(Loopback, WhatTheServerReceives) {
  LoopbackServer srv;
  // No proxy from the environment may take loopback traffic.
  testkit::WithTransportEnv vars;
  httpx::TransportSettings settings;
  auto doer = httpx::NewClient({.Timeout = std::chrono::seconds(10), .Transport = httpx::newDefaultTransport(settings)});
  auto made = NewClient(srv.url("/api"), WithHTTPClient(doer));
  ASSERT_TRUE(made.has_value());
  ClientInterface& api = **made;
  const Context ctx = Context::background();

  // A POST without body announces an empty one and has no content type.
  auto signOut = api.PostAuthSignOutGlobal(ctx);
  ASSERT_TRUE(signOut.has_value()) << signOut.error().text();
  EXPECT_EQ(signOut->status, 200);

  // A typed JSON body with its exact length.
  APITokenIssueRequest issue{APITokenIssueRequestEnvPrefixStage, "user:a&b", 60};
  auto issued = api.PostAuthTokens(ctx, issue);
  ASSERT_TRUE(issued.has_value()) << issued.error().text();

  GetAuthCallbackParams cb{"a b&c", "s"};
  ASSERT_TRUE(api.GetAuthCallback(ctx, &cb).has_value());

  // A header value with CR LF is refused before anything is sent.
  auto injected = api.GetAuthWhoami(ctx, {[](const Context&, httpx::Request& req) -> Result<void> {
                                       req.header.set("Authorization", "Bearer t\r\nX-Injected: yes");
                                       return ok();
                                     }});
  ASSERT_FALSE(injected.has_value());

  // The handler records a request before its answer goes out, so once the calls have returned
  // their requests are in the list.
  const auto got = srv.received();
  // Four calls were made; the one with CR LF in its header never arrived.
  ASSERT_EQ(got.size(), 3u);

  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/api/v1/auth/sign-out/global");
  EXPECT_EQ(header(got[0].headers, "Content-Length"), "0");
  // Starts as true, so the check below fails unless header() really reports the field as absent.
  bool hasType = true;
  header(got[0].headers, "Content-Type", &hasType);
  EXPECT_FALSE(hasType);
  EXPECT_EQ(got[0].body, "");

  const std::string body = R"({"env_prefix":"stage","identity_ref":"user:a\u0026b","ttl_seconds":60})";
  EXPECT_EQ(got[1].target, "/api/v1/auth/tokens");
  EXPECT_EQ(header(got[1].headers, "Content-Type"), "application/json");
  EXPECT_EQ(header(got[1].headers, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(got[1].body, body);

  EXPECT_EQ(got[2].method, "GET");
  // The space becomes "+" and the "&" inside the value becomes %26; left bare, it would end the
  // code parameter after "a+b".
  EXPECT_EQ(got[2].target, "/api/v1/auth/callback?code=a+b%26c&state=s");
  header(got[2].headers, "Content-Type", &hasType);
  EXPECT_FALSE(hasType);
}

// Reads one request's head from a plain socket: the test server library
// drops header fields whose value is empty.
class RawServer {
 public:
  RawServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads it back.
    // Listening starts before the thread does, so a client that connects ahead of accept() waits
    // in the backlog.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 1);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      // The head may come in several reads. Searching all of head_ each time also finds a blank
      // line split between two of them; a closed connection or a read error ends the loop.
      while (head_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head_.append(buf, static_cast<size_t>(n));
      }
      // A 204 carries no body, so the client has its whole answer once this head is in.
      const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    });
  }
  ~RawServer() {
    // Wakes a pending accept when no request came.
    ::shutdown(fd_, SHUT_RDWR);
    // Joined before the descriptor is closed, so that the thread never uses a number that has been
    // closed or given out again.
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Valid once the answer has arrived.
  const std::string& head() const { return head_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
};

TEST(Loopback, AnEmptyContentTypeGoesOutAsAnEmptyField) {
  RawServer srv;
  testkit::WithTransportEnv vars;
  httpx::TransportSettings settings;
  auto made = NewClient(srv.url(), WithHTTPClient(httpx::NewClient({.Transport = httpx::newDefaultTransport(settings)})));
  ASSERT_TRUE(made.has_value());
  auto r = (*made)->PostAuthDeviceTokenWithBody(Context::background(), "", "");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // RawServer answers nothing but 204, so this status shows that the reply came from it.
  EXPECT_EQ(r->status, 204);
  EXPECT_THAT(srv.head(), testing::StartsWith("POST /v1/auth/device-token HTTP/1.1\r\n"));
  EXPECT_THAT(srv.head(), testing::HasSubstr("\r\nContent-Type:"));
  // With the check above: the field is there, but no space and value follow its colon.
  EXPECT_THAT(srv.head(), testing::Not(testing::HasSubstr("\r\nContent-Type: ")));
  EXPECT_THAT(srv.head(), testing::HasSubstr("\r\nContent-Length: 0\r\n"));
}

TEST(Loopback, UnusableServersFailWhenSent) {
  // Built, but refused by the HTTP client: no scheme, or the host name taken
  // as the scheme.
  for (const std::string server : {"", "cp.example:8080"}) {
    // No doer is given, so the platform's default one does the refusing. NewClient made "/" and
    // "cp.example:8080/" of the two texts.
    auto made = NewClient(server);
    ASSERT_TRUE(made.has_value());
    auto r = (*made)->GetAuthWhoami(Context::background());
    EXPECT_FALSE(r.has_value()) << server;
  }
}

}  // namespace
}  // namespace ondrik::client
