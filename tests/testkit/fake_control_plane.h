// A fake control plane on 127.0.0.1 for command tests: it plays scripted
// answers per method and path, records every request, and fails the test
// when a scripted answer was never asked for or a request found no script.
//
//   testkit::FakeControlPlane api;
//   api.on("GET", "/v1/domains", testkit::json(200, R"({"items":[]})"));
//   auto res = testkit::runCli(api, {"domain", "list"});
//   EXPECT_EQ(api.requests()[0].queryValue("limit"), std::nullopt);
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrik::testkit {

// One scripted answer.
struct Answer {
  int status = 200;
  std::string body;
  // Sent as Content-Type unless empty.
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
};

Answer json(int status, std::string body);
// An RFC 7807 problem document (application/problem+json).
Answer problem(int status, std::string body);
// No body and no content type (204 and friends).
Answer empty(int status);
// Any content type.
Answer raw(int status, std::string contentType, std::string body);

// The body of one list page: {"items":[<items joined by commas>]}, with
// "next_cursor" after the items when `next` is not empty, then any further
// raw JSON `members` ("key":value,...).
std::string pageBody(const std::vector<std::string>& items, std::string_view next = "", std::string_view members = "");

// One request as the fake received it.
struct Request {
  std::string method;
  std::string path;         // as sent, still escaped
  std::string decodedPath;  // percent-decoded
  std::string rawQuery;     // the text after "?", as sent; empty when none
  std::multimap<std::string, std::string> query;  // decoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (name compared without regard to case), or "".
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  // The first value of a query key, or nothing when the key was not sent.
  std::optional<std::string> queryValue(std::string_view key) const;
};

using Handler = std::function<Answer(const Request&)>;

class FakeControlPlane {
 public:
  // Starts listening on a free port of 127.0.0.1.
  FakeControlPlane();
  // Stops the server and, unless verify() ran, checks as verify() does.
  ~FakeControlPlane();
  FakeControlPlane(const FakeControlPlane&) = delete;
  FakeControlPlane& operator=(const FakeControlPlane&) = delete;

  // "http://127.0.0.1:<port>"
  const std::string& url() const { return url_; }
  int port() const { return port_; }

  // Queues an answer for method and path (the path without query; matched
  // against the escaped and the decoded form). Answers queued for one route
  // are played in order, one per request.
  FakeControlPlane& on(std::string method, std::string path, Answer answer);
  // Answers every request to method and path by calling `handler` (after
  // any queued answers are used up); never reported as unused.
  FakeControlPlane& always(std::string method, std::string path, Handler handler);
  // Answers every request that matches no route by calling `handler`, so
  // nothing counts as unscripted.
  FakeControlPlane& otherwise(Handler handler);

  // Every request received so far, in arrival order.
  std::vector<Request> requests() const;
  // Those for one method and path.
  std::vector<Request> requests(std::string_view method, std::string_view path) const;
  // Every request since the last call, and forgets them.
  std::vector<Request> takeRequests();
  std::size_t unusedAnswers() const;

  // Fails the current test for each queued answer that was never played and
  // for each request that found no script. Later calls check again.
  void verify();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::string url_;
  int port_ = 0;
  bool verified_ = false;
};

}  // namespace ondrik::testkit
