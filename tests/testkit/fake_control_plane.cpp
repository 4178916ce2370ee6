/*
 * Runs a real HTTP server on a background thread and answers each request from a script that the
 * test fills in. Every supported method leads to State::serve, which records the request, picks an
 * answer from the matching route or the fallback, and writes it out. The server's threads and the
 * test's thread share the routes, the received requests and the list of unmatched ones, so these
 * are touched only under State's mutex. Answers must be scripted before the request that needs
 * them, and leftovers on either side become test failures in verify(), at the latest on
 * destruction.
 */
#include "tests/testkit/fake_control_plane.h"

#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>

#include "internal/platform/core/ascii.h"
#include "tests/testkit/lazy_pool.h"

namespace ondrik::testkit {
namespace {

}  // namespace

Answer json(int status, std::string body) { return Answer{status, std::move(body), "application/json", {}}; }
Answer problem(int status, std::string body) {
  return Answer{status, std::move(body), "application/problem+json", {}};
}
Answer empty(int status) { return Answer{status, "", "", {}}; }
Answer raw(int status, std::string contentType, std::string body) {
  return Answer{status, std::move(body), std::move(contentType), {}};
}

// Items, cursor and members are inserted as they are, without escaping, so the caller must pass
// valid JSON pieces. Items 1 and 2 with the cursor n2 give {"items":[1,2],"next_cursor":"n2"}.
std::string pageBody(const std::vector<std::string>& items, std::string_view next, std::string_view members) {
  // The 64 covers the fixed punctuation and key names, about 30 characters, and each item adds one
  // more for its comma, so the appends below need no regrowth.
  std::size_t size = 64 + next.size() + members.size();
  for (const auto& item : items) size += item.size() + 1;
  std::string body;
  body.reserve(size);
  body += "{\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) body += ',';
    body += items[i];
  }
  body += "]";
  if (!next.empty()) body += ",\"next_cursor\":\"" + std::string(next) + "\"";
  if (!members.empty()) {
    body += ',';
    body += members;
  }
  body += '}';
  return body;
}

// An absent header and one with an empty value both give ""; hasHeader tells them apart.
std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii::equalFold(k, name)) return v;
  return "";
}

bool Request::hasHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii::equalFold(h.first, name)) return true;
  return false;
}

std::optional<std::string> Request::queryValue(std::string_view key) const {
  // The map compares plain std::string keys, so the view has to be turned into a string for the
  // lookup.
  auto it = query.find(std::string(key));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

struct FakeControlPlane::State {
  struct Route {
    std::string method;
    std::string path;
    std::deque<Answer> queued;
    Handler handler;
  };

  httplib::Server server;
  std::thread thread;
  mutable std::mutex mu;
  std::vector<Route> routes;
  std::vector<Request> received;
  std::vector<std::string> unmatched;
  Handler fallback;

  // The caller must hold `mu`, and the pointer is good only until `routes` grows. A route written
  // as "/v1/a b" matches a request sent as "/v1/a%20b" through its decoded path.
  Route* find(std::string_view method, std::string_view path, std::string_view decoded) {
    for (auto& r : routes)
      if (r.method == method && (r.path == path || r.path == decoded)) return &r;
    return nullptr;
  }

  void serve(const httplib::Request& req, httplib::Response& res) {
    Request rec;
    rec.method = req.method;
    const std::size_t q = req.target.find('?');
    rec.path = req.target.substr(0, q);
    // For "/v1/domains?limit=7" the path is "/v1/domains" and the raw query "limit=7". The test
    // for npos is needed because npos + 1 wraps to 0, which would return the whole target as the
    // query.
    rec.rawQuery = q == std::string::npos ? "" : req.target.substr(q + 1);
    rec.decodedPath = req.path;
    for (const auto& [k, v] : req.params) rec.query.emplace(k, v);
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;

    Answer answer;
    Handler handler;
    {
      std::lock_guard lock(mu);
      // The request is recorded before its answer goes out, so a client that has its response can
      // already be found in requests(). Recording and choosing under one lock keeps arrival order
      // and queue order the same.
      received.push_back(rec);
      // Queued answers come first, then the route's handler. The fallback serves only requests
      // without a route: a route whose queue has run out and that has no handler counts as
      // unmatched, even if otherwise() was called.
      Route* route = find(rec.method, rec.path, rec.decodedPath);
      if (route != nullptr && !route->queued.empty()) {
        answer = std::move(route->queued.front());
        route->queued.pop_front();
      } else if (route != nullptr && route->handler) {
        handler = route->handler;
      } else if (route == nullptr && fallback) {
        handler = fallback;
      } else {
        unmatched.push_back(rec.method + " " + req.target);
        answer = problem(500, R"({"title":"fake control plane: nothing scripted for this request"})");
      }
    }
    // Handlers run unlocked, so they may take their time or read requests().
    if (handler) answer = handler(rec);
    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k, v);
    // set_content always attaches a content type, so an answer without one has its body assigned
    // directly.
    if (!answer.contentType.empty()) res.set_content(answer.body, answer.contentType.c_str());
    else res.body = answer.body;
  }
};

FakeControlPlane::FakeControlPlane() : state_(std::make_shared<State>()) {
  State* st = state_.get();  // the server lives inside the state: no owning capture
  auto handle = [st](const httplib::Request& req, httplib::Response& res) { st->serve(req, res); };
  auto& s = state_->server;
  s.Get(".*", handle);
  s.Post(".*", handle);
  s.Put(".*", handle);
  s.Patch(".*", handle);
  s.Delete(".*", handle);
  s.Options(".*", handle);
  // Headers and body go out in separate writes: without this, Nagle's delay
  // meets the client's delayed ACK and every exchange waits about 40 ms.
  s.set_tcp_nodelay(true);
  s.new_task_queue = LazyPool::factory();
  port_ = s.bind_to_any_port("127.0.0.1");
  // On failure no thread is started and the URL stays empty; the destructor copes because it joins
  // only a joinable thread.
  if (port_ <= 0) {
    ADD_FAILURE() << "fake control plane: cannot bind to 127.0.0.1";
    return;
  }
  url_ = "http://127.0.0.1:" + std::to_string(port_);
  // The port was bound above, so the URL is known before the accept loop starts on its own thread.
  state_->thread = std::thread([st] { st->server.listen_after_bind(); });
  // stop() is a no-op until the loop runs, so wait for it before handing
  // the server out.
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeControlPlane::~FakeControlPlane() {
  // Stopping makes the listen call return and the join waits for that, so the final check sees the
  // complete record of requests.
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
  if (!verified_) verify();
}

FakeControlPlane& FakeControlPlane::on(std::string method, std::string path, Answer answer) {
  std::lock_guard lock(state_->mu);
  // There is only one spelling of the path here, so it is passed as both forms. An existing route
  // gets the answer at the end of its queue and keeps any handler it has.
  if (State::Route* r = state_->find(method, path, path)) {
    r->queued.push_back(std::move(answer));
    return *this;
  }
  State::Route route{std::move(method), std::move(path), {}, nullptr};
  route.queued.push_back(std::move(answer));
  state_->routes.push_back(std::move(route));
  return *this;
}

FakeControlPlane& FakeControlPlane::always(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(state_->mu);
  if (State::Route* r = state_->find(method, path, path)) {
    // A second call for the same route replaces the handler; queued answers stay and are still
    // played first.
    r->handler = std::move(handler);
    return *this;
  }
  state_->routes.push_back(State::Route{std::move(method), std::move(path), {}, std::move(handler)});
  return *this;
}

FakeControlPlane& FakeControlPlane::otherwise(Handler handler) {
  std::lock_guard lock(state_->mu);
  state_->fallback = std::move(handler);
  return *this;
}

std::vector<Request> FakeControlPlane::takeRequests() {
  std::lock_guard lock(state_->mu);
  // Taking and emptying happen under one lock, so a request arriving meanwhile lands in the next
  // batch instead of being lost. Unmatched requests stay noted for verify().
  return std::exchange(state_->received, {});
}

std::vector<Request> FakeControlPlane::requests() const {
  std::lock_guard lock(state_->mu);
  // Returns a copy, since the server may append to the list as soon as the lock is released.
  return state_->received;
}

std::vector<Request> FakeControlPlane::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(state_->mu);
  std::vector<Request> out;
  for (const auto& r : state_->received)
    if (r.method == method && (r.path == path || r.decodedPath == path)) out.push_back(r);
  return out;
}

std::size_t FakeControlPlane::unusedAnswers() const {
  std::lock_guard lock(state_->mu);
  std::size_t n = 0;
  for (const auto& r : state_->routes) n += r.queued.size();
  return n;
}

void FakeControlPlane::verify() {
  // This keeps the destructor from checking again, so an explicit call belongs after the last
  // request; what happens later goes unreported unless verify() is called once more.
  verified_ = true;
  std::lock_guard lock(state_->mu);
  for (const auto& r : state_->routes)
    if (!r.queued.empty())
      ADD_FAILURE() << "fake control plane: " << r.queued.size() << " scripted answer(s) for " << r.method << " "
                    << r.path << " never requested";
  for (const auto& u : state_->unmatched) ADD_FAILURE() << "fake control plane: nothing scripted for " << u;
  // Unmatched requests are reported once, while answers still queued are reported again by a later
  // call.
  state_->unmatched.clear();
}

}  // namespace ondrik::testkit
