#include <gtest/gtest.h>

#include "tests/internal/platform/httpx/test_server.h"
#include "internal/platform/httpx/transport.h"
#include "tests/testkit/process_env.h"

namespace ondrik::httpx {
namespace {

using testing::TestServer;

struct Landing {
  std::string method;
  std::string body;
  bool auth = false;
};

TEST(Redirects, FollowedWithoutCarryingCredentialsElsewhere) {
  std::mutex mu;
  Landing last;
  auto land = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard l(mu);
    last = {req.method, req.body, req.has_header("Authorization")};
    res.set_content("landed", "text/plain");
  };
  int aPort = 0;
  TestServer other([&](httplib::Server& s, TestServer&) {
    s.Get("/landing", land);
    s.Get("/back", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(aPort) + "/landing", 302);
    });
  });
  const std::string otherBase = "http://localhost:" + std::to_string(other.port());
  TestServer a([&](httplib::Server& s, TestServer&) {
    s.Get("/landing", land);
    s.Post("/landing", land);
    s.Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("landing", 302); });
    s.Get("/other", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(otherBase + "/landing", 302);
    });
    s.Get("/bounce", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(otherBase + "/back", 302);
    });
    s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing", 303); });
    s.Post("/see-other-elsewhere", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(otherBase + "/landing", 303);
    });
    s.Post("/temporary", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landing", 307); });
    s.Get("/noloc", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
    s.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1), 302);
    });
  });
  aPort = a.port();

  testkit::WithTransportEnv vars;
  TransportSettings settings;
  auto c = NewClient({std::chrono::seconds(5), newDefaultTransport(settings)});

  struct Case {
    const char* path;
    const char* method;
    std::optional<std::string> body;
    Landing want;
  };
  const Case cases[] = {
      {"/same", "GET", {}, {"GET", "", true}},
      {"/other", "GET", {}, {"GET", "", false}},
      {"/bounce", "GET", {}, {"GET", "", false}},  // back at the origin after a hop elsewhere
      {"/see-other", "POST", "data", {"GET", "", true}},
      {"/see-other-elsewhere", "POST", "data", {"GET", "", false}},  // no body to carry
      {"/temporary", "POST", "data", {"POST", "data", true}},
  };
  for (const auto& k : cases) {
    last = {};
    Request r;
    r.method = k.method;
    r.url = a.url(k.path);
    r.body = k.body;
    r.header.set("Authorization", "Bearer tok");
    auto got = c->Do(r);
    ASSERT_TRUE(got.has_value()) << k.path << ": " << got.error().text();
    EXPECT_EQ(got->status, 200) << k.path;
    EXPECT_EQ(got->body, "landed") << k.path;
    EXPECT_NE(got->url, r.url) << k.path;
    std::lock_guard l(mu);
    EXPECT_EQ(last.method, k.want.method) << k.path;
    EXPECT_EQ(last.body, k.want.body) << k.path;
    EXPECT_EQ(last.auth, k.want.auth) << k.path;
  }

  Request noloc;
  noloc.method = "GET";
  noloc.url = a.url("/noloc");
  auto kept = c->Do(noloc);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, 302);

  Request loop = noloc;
  loop.url = a.url("/loop/0");
  auto stopped = c->Do(loop);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text(), "Get \"/loop/10\": stopped after 10 redirects");
}

}  // namespace
}  // namespace ondrik::httpx
