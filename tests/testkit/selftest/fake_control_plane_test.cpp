// The fake control plane itself: scripted sequences, recording, and the
// failures it reports for unused answers and unscripted requests.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "cmd/ondrik/internal/profile/profile.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik::testkit {
namespace {

// Two answers for one route play in the order they were queued, 200 and then 404, though the
// second request carries no query: the query plays no part in choosing the answer.
TEST(FakeControlPlane, PlaysAnswersInOrderAndRecordsRequests) {
  FakeControlPlane api;
  api.on("GET", "/v1/domains", json(200, R"({"n":1})"));
  api.on("GET", "/v1/domains", problem(404, R"({"title":"Not Found"})"));
  api.on("PATCH", "/v1/domains/a%2Fb", empty(204));
  httplib::Client c("127.0.0.1", api.port());

  auto first = c.Get("/v1/domains?cursor=a%20b&limit=5&limit=6", {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, R"({"n":1})");
  EXPECT_EQ(first->get_header_value("Content-Type"), "application/json");
  auto second = c.Get("/v1/domains");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);
  EXPECT_EQ(second->get_header_value("Content-Type"), "application/problem+json");
  auto patch = c.Patch("/v1/domains/a%2Fb", R"({"x":1})", "application/json");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->status, 204);
  // Three answers queued and three requests made, so the queues are empty by now.
  EXPECT_EQ(api.unusedAnswers(), 0u);

  auto reqs = api.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/v1/domains");
  // The raw query keeps its escapes while queryValue decodes them: "a%20b" is read back as "a b".
  // The repeated limit is kept twice rather than overwritten.
  EXPECT_EQ(reqs[0].rawQuery, "cursor=a%20b&limit=5&limit=6");
  EXPECT_EQ(reqs[0].queryValue("cursor"), std::optional<std::string>("a b"));
  EXPECT_EQ(reqs[0].query.count("limit"), 2u);
  EXPECT_EQ(reqs[0].queryValue("missing"), std::nullopt);
  // Sent as "Authorization" and asked for in lower case, so the lookup must ignore case.
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer t");
  EXPECT_EQ(reqs[1].rawQuery, "");
  // The undecoded path keeps %2F, which tells a slash inside a name from one between segments;
  // decodedPath loses that difference.
  EXPECT_EQ(reqs[2].path, "/v1/domains/a%2Fb");
  EXPECT_EQ(reqs[2].decodedPath, "/v1/domains/a/b");
  EXPECT_EQ(reqs[2].body, R"({"x":1})");
  // The filter matches the decoded path, so asking for a/b finds the request sent as a%2Fb.
  EXPECT_EQ(api.requests("PATCH", "/v1/domains/a/b").size(), 1u);
}

// A handler set with always() takes over only once the queue of its route is empty. Of three
// requests the first takes the queued answer, so the handler is called twice, and it stays in
// place between calls.
TEST(FakeControlPlane, HandlersAnswerAfterQueuedAnswers) {
  FakeControlPlane api;
  api.on("GET", "/v1/x", json(200, "queued"));
  std::atomic<int> calls = 0;  // counted on the server's thread
  api.always("GET", "/v1/x", [&](const Request& r) {
    ++calls;
    return json(200, "handled " + r.queryValue("cursor").value_or("-"));
  });
  httplib::Client c("127.0.0.1", api.port());
  EXPECT_EQ(c.Get("/v1/x")->body, "queued");
  EXPECT_EQ(c.Get("/v1/x?cursor=c1")->body, "handled c1");
  EXPECT_EQ(c.Get("/v1/x")->body, "handled -");
  EXPECT_EQ(calls, 2);
}

TEST(FakeControlPlane, ReportsUnusedAnswers) {
  FakeControlPlane api;
  api.on("DELETE", "/v1/domains/x", empty(204));
  // The macro passes only if verify() raises exactly one non-fatal failure containing this text,
  // and it keeps that failure from failing the test itself.
  EXPECT_NONFATAL_FAILURE(api.verify(), "1 scripted answer(s) for DELETE /v1/domains/x never requested");
}

// An unscripted request still gets an HTTP answer, a 500, rather than a dropped connection. The
// test failure is raised by verify(), and its message includes the query so the stray request can
// be identified.
TEST(FakeControlPlane, ReportsUnscriptedRequests) {
  FakeControlPlane api;
  httplib::Client c("127.0.0.1", api.port());
  auto res = c.Post("/v1/nothing?x=1", "", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_NONFATAL_FAILURE(api.verify(), "nothing scripted for POST /v1/nothing?x=1");
}


// A run talks to the fake it is handed, however many others run; handed
// none, it is given no server at all.
TEST(FakeControlPlane, ARunTalksToTheOneItIsHanded) {
  FakeControlPlane handed;
  // Created after `handed`, so a run that picked up the newest fake instead of its own would leave
  // a request here.
  FakeControlPlane later;
  handed.on("GET", "/v1/auth/whoami", json(200, "{}"));
  // The result is dropped on purpose: only where the request arrived matters here.
  runCli(handed, {"whoami"});
  EXPECT_EQ(handed.requests().size(), 1u);
  EXPECT_TRUE(later.requests().empty());
  const RunResult none = runCli({"whoami"});
  EXPECT_EQ(none.status, 3);
  EXPECT_NE(none.err.find(profile::ErrNoServer.text()), std::string::npos) << none.err;
  // Checked again after the run without a server: it must have reached neither fake.
  EXPECT_TRUE(handed.requests().size() == 1u && later.requests().empty());
}

}  // namespace
}  // namespace ondrik::testkit
