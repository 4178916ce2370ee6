// An HTTP CONNECT proxy on 127.0.0.1 for the signing tests. It records each
// tunnel request (its request line and header lines) and, whatever host the
// request names, connects to 127.0.0.1 at the port it names, so that a test
// can address the fake signer by a name no resolver knows ("signer.test")
// and still reach it through the proxy. Anything but CONNECT is answered
// with 405 and recorded too.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ondrik::signingtest {

struct TunnelRequest {
  std::string line;                  // "CONNECT signer.test:4711 HTTP/1.1"
  std::vector<std::string> headers;  // "Host: signer.test:4711", in the order sent
};

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();  // ends the tunnels still open
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "127.0.0.1:<port>"
  const std::string& address() const { return address_; }
  std::vector<TunnelRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string address_;
};

}  // namespace ondrik::signingtest
