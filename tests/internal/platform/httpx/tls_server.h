// A loopback HTTP/1.1 server over TLS with a given certificate, answering
// every GET with `prefix` followed by the target it was asked for (as an
// https:// proxy answers a plain-http request).
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

#include "tests/testkit/lazy_pool.h"

namespace ondrik::httpx::testing {

class TlsServer {
 public:
  TlsServer(const std::string& cert, const std::string& key, std::string prefix)
      : server_(cert.c_str(), key.c_str()) {
    server_.Get(".*", [prefix = std::move(prefix)](const httplib::Request& req, httplib::Response& res) {
      res.set_content(prefix + req.target, "text/plain");
    });
    server_.new_task_queue = testkit::LazyPool::factory();
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace ondrik::httpx::testing
