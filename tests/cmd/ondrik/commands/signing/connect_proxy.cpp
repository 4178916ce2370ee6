#include "tests/cmd/ondrik/commands/signing/connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ondrik::signingtest {
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool writeAll(int fd, const std::string& s) { return writeAll(fd, s.data(), s.size()); }

// Waits until `fd` is readable; false once `stop` is (the proxy is going away).
bool readable(int fd, int stop) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  while (::poll(p, 2, -1) < 0)
    if (errno != EINTR) return false;
  return (p[1].revents & POLLIN) == 0;
}

int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port of "host:port" or "[v6]:port"; -1 when there is none.
int portOf(const std::string& target) {
  const auto colon = target.rfind(':');
  if (colon == std::string::npos || colon + 1 == target.size()) return -1;
  int port = 0;
  for (char c : target.substr(colon + 1)) {
    if (c < '0' || c > '9' || port > 65535) return -1;
    port = port * 10 + (c - '0');
  }
  return port > 0 && port <= 65535 ? port : -1;
}

}  // namespace

struct ConnectProxy::Impl {
  int listener = -1;
  int stopRead = -1;
  int stopWrite = -1;
  std::thread acceptor;
  mutable std::mutex mu;
  std::vector<TunnelRequest> requests;
  std::vector<std::thread> tunnels;

  void acceptLoop() {
    for (;;) {
      if (!readable(listener, stopRead)) return;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(mu);
      tunnels.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string head;
    std::size_t end = std::string::npos;
    char buf[4096];
    while (end == std::string::npos && head.size() < kMaxHead) {
      if (!readable(client, stopRead)) break;
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
      end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
      ::close(client);
      return;
    }
    TunnelRequest req;
    for (std::size_t at = 0; at < end;) {
      std::size_t eol = head.find("\r\n", at);
      if (eol == std::string::npos || eol > end) eol = end;
      std::string line = head.substr(at, eol - at);
      if (req.line.empty()) req.line = std::move(line);
      else req.headers.push_back(std::move(line));
      at = eol + 2;
    }
    const std::string rest = head.substr(end + 4);
    std::string target;
    if (req.line.starts_with("CONNECT ")) {
      target = req.line.substr(8);
      target = target.substr(0, target.find(' '));
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(req);
    }
    if (target.empty()) {
      writeAll(client, "HTTP/1.0 405 Method Not Allowed\r\n\r\n");
      ::close(client);
      return;
    }
    const int port = portOf(target);
    const int upstream = port < 0 ? -1 : connectLoopback(port);
    if (upstream < 0) {
      writeAll(client, "HTTP/1.0 502 Bad Gateway\r\n\r\n");
      ::close(client);
      return;
    }
    if (writeAll(client, "HTTP/1.0 200 Connection established\r\n\r\n") && writeAll(upstream, rest))
      relay(client, upstream);
    ::close(upstream);
    ::close(client);
  }

  // Bytes both ways until either side ends or the proxy goes away.
  void relay(int a, int b) {
    char buf[16 * 1024];
    for (;;) {
      pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stopRead, POLLIN, 0}};
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[2].revents & POLLIN) return;
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents == 0) continue;
        const int from = i == 0 ? a : b;
        const int to = i == 0 ? b : a;
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0 || !writeAll(to, buf, static_cast<std::size_t>(n))) return;
      }
    }
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  impl_->stopRead = fds[0];
  impl_->stopWrite = fds[1];
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(impl_->listener, 16) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  address_ = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  const char byte = 0;
  (void)!::write(impl_->stopWrite, &byte, 1);
  impl_->acceptor.join();
  // No tunnel starts once the acceptor has ended.
  for (auto& t : impl_->tunnels) t.join();
  ::close(impl_->listener);
  ::close(impl_->stopRead);
  ::close(impl_->stopWrite);
}

std::vector<TunnelRequest> ConnectProxy::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

}  // namespace ondrik::signingtest
