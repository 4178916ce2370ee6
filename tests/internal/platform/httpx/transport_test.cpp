#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/internal/platform/httpx/test_server.h"
#include "internal/platform/httpx/proxy.h"
#include "internal/platform/httpx/transport.h"
#include "tests/testkit/process_env.h"

namespace ondrik::httpx {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// A client whose transport read `env` as the whole of its environment
// (never the machine's proxy variables).
std::shared_ptr<Client> client(const std::map<std::string, std::string>& env = {},
                               std::chrono::nanoseconds timeout = 5s, TransportSettings s = {}) {
  testkit::WithTransportEnv vars(env);
  return NewClient({timeout, newDefaultTransport(std::move(s))});
}

Request get(std::string url) {
  Request r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

size_t count(const httplib::Headers& h, const std::string& name) { return h.count(name); }

TEST(Exchange, SendsExactlyTheCallersRequest) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    auto reply = [&t](const httplib::Request& req, httplib::Response& res) {
      t.record(req);
      res.status = 201;
      res.set_header("x-reply", "yes");
      res.set_content("{\"ok\":true}", "application/json");
    };
    s.Post("/v1/things", reply);
    s.Get("/v1/things", reply);
  });
  auto c = client();

  Request post;
  post.method = "POST";
  // A user name and password in the URL must not add a second Authorization field.
  post.url = "http://user:pw@127.0.0.1:" + std::to_string(srv.port()) + "/v1/things";
  post.header.set("Authorization", "Bearer tok");
  post.header.set("Content-Type", "application/json");
  post.body = R"({"name":"a"})";
  auto resp = c->Do(post);
  ASSERT_TRUE(resp.has_value()) << resp.error().text();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->header.get("X-Reply"), "yes");
  EXPECT_EQ(resp->body, "{\"ok\":true}");
  EXPECT_EQ(resp->url, post.url);

  Request bare = post;
  bare.header = Headers{};
  bare.body.reset();
  ASSERT_TRUE(c->Do(bare).has_value());
  ASSERT_TRUE(c->Do(get(srv.url("/v1/things"))).has_value());

  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, R"({"name":"a"})");
  EXPECT_EQ(count(seen[0].headers, "Authorization"), 1u);
  EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer tok");
  EXPECT_EQ(count(seen[0].headers, "Content-Type"), 1u);
  for (const auto& s : seen) {
    EXPECT_EQ(count(s.headers, "Accept"), 0u) << s.method;
    EXPECT_EQ(count(s.headers, "Expect"), 0u) << s.method;
  }
  // A POST without body still says its length, and claims no content type.
  EXPECT_EQ(count(seen[1].headers, "Authorization"), 1u);  // from the URL's user information
  EXPECT_EQ(seen[1].headers.find("Content-Length")->second, "0");
  EXPECT_EQ(count(seen[1].headers, "Content-Type"), 0u);
  EXPECT_EQ(count(seen[2].headers, "Content-Length"), 0u);
}

TEST(Exchange, RefusesFieldsThatWouldSplitTheRequest) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t](const httplib::Request& req, httplib::Response&) { t.record(req); });
  });
  auto c = client();
  const std::string url = srv.url("/x");
  struct Case {
    const char* method;
    const char* name;
    const char* value;
    std::string want;
  };
  const Case cases[] = {
      {"GET", "X-Test", "a\r\nX-Injected: 1", "Get \"" + url + "\": net/http: invalid header field value for \"X-Test\""},
      {"GET", "X Test", "a", "Get \"" + url + "\": net/http: invalid header field name \"X Test\""},
      {"GE T", "X-Test", "a", "Ge t \"" + url + "\": net/http: invalid method \"GE T\""},
  };
  for (const auto& k : cases) {
    Request r = get(url);
    r.method = k.method;
    r.header.add(k.name, k.value);
    auto got = c->Do(r);
    ASSERT_FALSE(got.has_value()) << k.name;
    EXPECT_EQ(got.error().text(), k.want);
  }
  EXPECT_TRUE(srv.seen().empty());
}

TEST(Limits, OverallTimeoutCutsAHungServer) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get("/headers", [&t](const httplib::Request&, httplib::Response&) { t.hang(); });
    s.Get("/body", [&t](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [&t](size_t, httplib::DataSink& sink) {
        sink.write("partial", 7);
        t.hang();
        sink.done();
        return true;
      });
    });
  });
  auto c = client({}, 300ms);
  struct Case {
    const char* path;
    const char* cause;
  };
  // Before the headers there is no answer; after them the answer stands and
  // its body is what ran out of time.
  for (auto k : {Case{"/headers", "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"},
                 Case{"/body", "context deadline exceeded (Client.Timeout or context cancellation while reading body)"}}) {
    const auto start = Clock::now();
    auto got = c->Do(get(srv.url(k.path)));
    const auto took = Clock::now() - start;
    std::optional<Error> err;
    if (!got.has_value()) {
      err = Error(got.error().ptr()->cause());
      EXPECT_EQ(got.error().text(), "Get \"" + srv.url(k.path) + "\": " + k.cause);
    } else {
      EXPECT_EQ(got->body, "partial");
      err = got->bodyError;
    }
    EXPECT_EQ(got.has_value(), std::string_view(k.path) == "/body");
    ASSERT_TRUE(err.has_value()) << k.path;
    EXPECT_EQ(err->text(), k.cause);
    EXPECT_TRUE(is(*err, ErrDeadlineExceeded));
    // The server holds what is left for 10 s: the time-out above is the
    // client's 300 ms, which it cannot end before.
    EXPECT_GE(took, 290ms) << k.path;
  }
}

TEST(Cancel, StopsATransferAtOnce) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t](const httplib::Request& req, httplib::Response&) {
      t.record(req);
      t.hang();
    });
  });
  auto c = client({}, 30s);
  Request r = get(srv.url("/v1/auth/whoami"));
  r.ctx = Context::background().withCancel();
  std::thread canceller([ctx = r.ctx] {
    std::this_thread::sleep_for(150ms);
    ctx.cancel();
  });
  auto got = c->Do(r);
  canceller.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/v1/auth/whoami") + "\": context canceled");
  EXPECT_TRUE(is(got.error(), ErrCanceled));
  EXPECT_EQ(srv.seen().size(), 1u);

  // Already cancelled: nothing is sent.
  auto again = c->Do(r);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(is(again.error(), ErrCanceled));
  EXPECT_EQ(srv.seen().size(), 1u);
}

// Routes that record each request and answer it with `who`: which of an
// origin and a proxy a request reached.
auto answeringAs(const char* who) {
  return [who](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t, who](const httplib::Request& req, httplib::Response& res) {
      t.record(req);
      res.set_content(who, "text/plain");
    });
  };
}

TEST(Proxy, TakenFromTheEnvironmentPerRequest) {
  TestServer origin(answeringAs("origin"));
  TestServer proxy(answeringAs("proxy"));
  const std::string port = std::to_string(origin.port());
  const std::string named = "http://api.example.test:" + port + "/v1/x?a=1";
  const std::string proxyAddr = "127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string url;
    const char* want;
  };
  const Case cases[] = {
      {"HTTP_PROXY without scheme", {{"HTTP_PROXY", proxyAddr}}, named, "proxy"},
      {"lower-case http_proxy", {{"http_proxy", "http://" + proxyAddr}}, named, "proxy"},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", proxyAddr}}, named, "origin"},
      {"NO_PROXY domain", {{"HTTP_PROXY", proxyAddr}, {"NO_PROXY", "example.test"}}, named, "origin"},
      {"no_proxy with port", {{"HTTP_PROXY", proxyAddr}, {"no_proxy", "api.example.test:" + port}}, named, "origin"},
      {"loopback is never proxied", {{"HTTP_PROXY", proxyAddr}}, origin.url("/v1/x"), "origin"},
      {"localhost in any case is never proxied", {{"HTTP_PROXY", proxyAddr}}, "http://LocalHost:" + port + "/v1/x",
       "origin"},
      {"nor localhost fully qualified", {{"HTTP_PROXY", proxyAddr}}, "http://localhost.:" + port + "/v1/x", "origin"},
      {"nor a name under localhost", {{"HTTP_PROXY", proxyAddr}}, "http://api.LOCALHOST:" + port + "/v1/x",
       "origin"},
  };
  for (const auto& k : cases) {
    auto got = client(k.env)->Do(get(k.url));
    ASSERT_TRUE(got.has_value()) << k.name << ": " << got.error().text();
    EXPECT_EQ(got->body, k.want) << k.name;
  }
  // The proxy saw the absolute form of the request.
  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, named);
  EXPECT_EQ(seen[0].headers.find("Host")->second, "api.example.test:" + port);
}

// The library reads no_proxy and NO_PROXY from the process's environment by
// rules of its own; the choice above is the only one made.
TEST(Proxy, TheLibraryAddsNoExemptionsOfItsOwn) {
  TestServer origin(answeringAs("origin"));
  TestServer proxy(answeringAs("proxy"));
  const std::string port = std::to_string(origin.port());
  const std::string proxyAddr = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // the run's and the process's
    std::string host;
  };
  const Case cases[] = {
      {"the upper-case NO_PROXY wins over no_proxy",
       {{"HTTP_PROXY", proxyAddr}, {"NO_PROXY", "other.test"}, {"no_proxy", "api.example.test"}}, "api.example.test"},
      {"a leading dot exempts subdomains only", {{"HTTP_PROXY", proxyAddr}, {"NO_PROXY", ".example.test"}},
       "example.test"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto got = [&] {
      testkit::WithProcessEnv process({k.env.begin(), k.env.end()});
      return client(k.env)->Do(get("http://" + k.host + ":" + port + "/v1/x"));
    }();
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, "proxy");
  }
  EXPECT_EQ(proxy.seen().size(), 2u);
  EXPECT_EQ(origin.seen().size(), 0u);
}

// Under CGI, HTTP_PROXY may come from a client's "Proxy:" header: a plain-http
// request that would take it fails and sends nothing; hosts NO_PROXY lists
// still go direct.
TEST(Proxy, RefusedForPlainHttpUnderCgi) {
  TestServer origin(answeringAs("origin"));
  TestServer proxy(answeringAs("proxy"));
  const std::string port = std::to_string(origin.port());
  const std::string named = "http://api.example.test:" + port + "/v1/x";
  const std::string proxyAddr = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* want;  // the body, or the error after the URL
  };
  const Case cases[] = {
      {"HTTP_PROXY", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", proxyAddr}},
       "refusing to use HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)"},
      {"lower-case http_proxy", {{"REQUEST_METHOD", "POST"}, {"http_proxy", proxyAddr}},
       "refusing to use HTTP_PROXY value in CGI environment (REQUEST_METHOD is set)"},
      {"NO_PROXY host", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", proxyAddr}, {"NO_PROXY", "example.test"}},
       "origin"},
      {"empty REQUEST_METHOD", {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", proxyAddr}}, "proxy"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto got = client(k.env)->Do(get(named));
    if (std::string_view(k.want).starts_with("refusing")) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), "Get \"" + named + "\": " + k.want);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(got->body, k.want);
    }
  }
  EXPECT_EQ(proxy.seen().size(), 1u);
  // https keeps HTTPS_PROXY under CGI.
  ProxyConfig cgi{"http://p", "http://sp", "", true};
  EXPECT_EQ(proxyForRequest(cgi, "https", "api.example", "").value(), "http://sp");
}

// A proxy the library would not use as written (it would go direct instead,
// or fail later) fails the request before anything is sent, naming the
// variable it came from, its password masked and quoted by no reason.
TEST(Proxy, OneThatCannotBeUsedFailsNamingItsVariableAndNothingGoesDirect) {
  TestServer origin(answeringAs("origin"));
  TestServer proxy(answeringAs("proxy"));
  const std::string port = std::to_string(origin.port());
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    const char* variable;
    std::string proxy;
    std::string scheme;  // of the request
    std::string err;     // after the variable
  };
  const std::string shown = "\"http://***" + at + "\": ";
  const Case cases[] = {
      {"HTTPS_PROXY", "http://pu:se%00cret" + at, "https", shown + "the password decodes to a control character"},
      {"https_proxy", "http://pu:se%0Acret" + at, "https", shown + "the password decodes to a control character"},
      {"HTTP_PROXY", "http://pu:se%09cret" + at, "http", shown + "the password decodes to a control character"},
      {"http_proxy", "http://p%0Du:secret" + at, "http",
       "\"http://***" + at + "\": the user name decodes to a control character"},
      {"HTTP_PROXY", "http://pu:Summer2024#" + at, "http",
       shown + "Port number was not a decimal number between 0 and 65535"},
      {"HTTP_PROXY", "http://pu:secret@127.0.0.1:0", "http", "\"http://***@127.0.0.1:0\": invalid port \"0\""},
      {"HTTP_PROXY", "ftp://pu:secret" + at, "http", "\"ftp://***" + at + "\": unsupported proxy scheme \"ftp\""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.proxy);
    const std::string url = k.scheme + "://api.example.test:" + port + "/v1/x";
    auto got = client({{k.variable, k.proxy}})->Do(get(url));
    ASSERT_FALSE(got.has_value()) << got->body;
    EXPECT_EQ(got.error().text(), "Get \"" + url + "\": " + k.variable + " " + k.err);
  }
  EXPECT_TRUE(origin.seen().empty());
  EXPECT_TRUE(proxy.seen().empty());
}

TEST(Pool, ReusesConnectionsWithinOneClient) {
  TestServer srv([](httplib::Server& s, TestServer& t) {
    s.Get(".*", [&t](const httplib::Request& req, httplib::Response& res) {
      t.record(req);
      res.set_content("x", "text/plain");
    });
  });
  auto a = client();
  ASSERT_TRUE(a->Do(get(srv.url("/1"))).has_value());
  ASSERT_TRUE(a->Do(get(srv.url("/2"))).has_value());
  ASSERT_TRUE(client()->Do(get(srv.url("/3"))).has_value());
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort);
  EXPECT_NE(seen[1].remotePort, seen[2].remotePort);
}

TEST(Limits, LongBodiesAreCutNotBuffered) {
  TestServer srv([](httplib::Server& s, TestServer&) {
    s.Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(50000, 'z'), "text/plain");
    });
  });
  TransportSettings s;
  s.maxBodyBytes = 1000;
  auto got = client({}, 5s, s)->Do(get(srv.url("/big")));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->status, 200);
  // One byte past the limit shows the reader that the body went on.
  EXPECT_EQ(got->body, std::string(1001, 'z'));
  EXPECT_FALSE(got->bodyError.has_value());
}

using testing::closedPort;

TEST(Errors, NameTheMethodAndTheUrl) {
  const std::string p = std::to_string(closedPort());
  struct Case {
    const char* method;
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"GET", "http://127.0.0.1:" + p + "/v1/x",
       "Get \"http://127.0.0.1:" + p + "/v1/x\": dial tcp 127.0.0.1:" + p + ": connect: connection refused"},
      {"DELETE", "http://u:secret@127.0.0.1:" + p + "/",
       "Delete \"http://***@127.0.0.1:" + p + "/\": dial tcp 127.0.0.1:" + p + ": connect: connection refused"},
      {"POST", "ftp://files.example/x", "Post \"ftp://files.example/x\": unsupported protocol scheme \"ftp\""},
      {"", "localhost:8080/v1", "Get \"localhost:8080/v1\": unsupported protocol scheme \"localhost\""},
      {"GET", "/v1/x", "Get \"/v1/x\": unsupported protocol scheme \"\""},
      {"GET", "http:///v1/x", "Get \"http:///v1/x\": http: no Host in request URL"},
  };
  auto c = client();
  for (const auto& k : cases) {
    Request r = get(k.url);
    r.method = k.method;
    auto got = c->Do(r);
    ASSERT_FALSE(got.has_value()) << k.url;
    EXPECT_EQ(got.error().text(), k.want);
    EXPECT_NE(as<UrlError>(got.error()), nullptr);
  }
}

}  // namespace
}  // namespace ondrik::httpx
