// A loopback server that answers each request with scripted raw bytes (which
// may break HTTP on purpose) once the request's header block has arrived.
// A reply may stream a long run of filler bytes without holding it in memory,
// stall until the client gives up, or keep the connection open for the next
// request; otherwise the connection is closed after the reply.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ondrik::httpx::testing {

// A port of 127.0.0.1 that nothing listens on: bound for a moment and let go.
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The answer to one request: `head`, then `fill` bytes of `pattern` repeated
// (the last repetition cut short), then `tail`.
struct RawReply {
  std::string head{};
  std::size_t fill = 0;
  std::string pattern = " ";
  std::string tail{};
  // After the bytes: send nothing more and wait until the client leaves.
  bool stall = false;
  // After the bytes: read the next request on the same connection (the reply
  // must frame its body for that).
  bool keepOpen = false;
};

class RawServer {
 public:
  // Called with each request's header block (request line included) and the
  // number of requests answered before it.
  using Script = std::function<RawReply(const std::string& request, int answered)>;

  // Every connection gets `reply` and is closed.
  explicit RawServer(std::string reply)
      : RawServer(Script([reply = std::move(reply)](const std::string&, int) { return RawReply{.head = reply}; })) {}
  explicit RawServer(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }
  int connections() const { return connections_; }
  // The header blocks received, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Waits until `c` is readable, the server stops or the peer leaves;
  // false unless readable.
  bool readable(int c) const {
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      const int n = ::poll(&p, 1, 20);
      if (n < 0) return false;
      if (n > 0) return (p.revents & POLLIN) != 0;
    }
    return false;
  }

  bool sendAll(int c, const char* data, std::size_t size) const {
    for (std::size_t off = 0; off < size;) {
      const ssize_t n = ::send(c, data + off, size - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool sendReply(int c, const RawReply& r) const {
    if (!sendAll(c, r.head.data(), r.head.size())) return false;
    if (r.fill > 0 && r.pattern.empty()) return false;
    std::string piece;  // whole repetitions, so that each piece goes on where the last one stopped
    while (piece.size() < std::min<std::size_t>(r.fill, 64 * 1024)) piece += r.pattern;
    for (std::size_t left = r.fill; left > 0;) {
      const std::size_t n = std::min(left, piece.size());
      if (!sendAll(c, piece.data(), n)) return false;
      left -= n;
    }
    return sendAll(c, r.tail.data(), r.tail.size());
  }

  // Answers the requests of one connection.
  void converse(int c) {
    std::string got;
    char buf[4096];
    for (;;) {
      std::size_t end;
      while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        if (!readable(c)) return;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) return;
        got.append(buf, static_cast<std::size_t>(n));
      }
      std::string request = got.substr(0, end + 4);
      got.erase(0, end + 4);
      int answered;
      {
        std::lock_guard lock(mu_);
        answered = static_cast<int>(requests_.size());
        requests_.push_back(request);
      }
      const RawReply reply = script_(request, answered);
      if (!sendReply(c, reply)) return;
      if (reply.stall) {
        while (readable(c) && ::read(c, buf, sizeof buf) > 0) {
        }
        return;
      }
      if (!reply.keepOpen) break;
    }
    ::shutdown(c, SHUT_WR);
    while (readable(c) && ::read(c, buf, sizeof buf) > 0) {
    }
  }

  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ++connections_;
      converse(c);
      ::close(c);
    }
  }

  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace ondrik::httpx::testing
