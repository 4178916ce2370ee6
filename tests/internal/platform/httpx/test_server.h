// A loopback HTTP server for transport tests that records what it received.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/testkit/lazy_pool.h"

namespace ondrik::httpx::testing {

struct Seen {
  std::string method;
  std::string target;
  httplib::Headers headers;
  std::string body;
  int remotePort = 0;
};

class TestServer {
 public:
  using Routes = std::function<void(httplib::Server&, TestServer&)>;
  explicit TestServer(const Routes& routes) {
    routes(server_, *this);
    server_.new_task_queue = testkit::LazyPool::factory();
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would be lost and join() would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    released_ = true;
    server_.stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Seen> seen() {
    std::lock_guard l(mu_);
    return seen_;
  }
  // Blocks a handler until the test ends (at most `limit`).
  void hang(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!released_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Handlers call this first, so a request is on record before its answer leaves.
  void record(const httplib::Request& req) {
    std::lock_guard l(mu_);
    seen_.push_back({req.method, req.target, req.headers, req.body, req.remote_port});
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> released_{false};
  std::mutex mu_;
  std::vector<Seen> seen_;
};

}  // namespace ondrik::httpx::testing
