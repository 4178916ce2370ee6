// HTTP/2 over TLS against nghttpd, which speaks nothing but HTTP/2: an answer
// from it shows that h2 was negotiated.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testkit/temp_dir.h"
#include "tests/testkit/throwaway_ca.h"

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/internal/platform/httpx/tls_server.h"
#include "tests/testkit/process_env.h"

extern char** environ;

namespace ondrik::httpx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool onPath(const char* prog) {
  return std::system((std::string("command -v ") + prog + " >/dev/null 2>&1").c_str()) == 0;
}

using testing::closedPort;

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool okConnect = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return okConnect;
}

class H2Server {
 public:
  H2Server() {
    fs::create_directory(dir_ + "/htdocs");
    std::ofstream(dir_ + "/htdocs/hello.txt") << "hello over h2\n";
    // A CA of the test's own, its certificate alone in ca/ under its hashed
    // name, and the server's certificate signed by it.
    fs::create_directory(dir_ + "/ca");
    testkit::ThrowawayCa ca(dir_ + "/ca/ca", "test-ca");
    if (!ca.ok() || !ca.sign(dir_ + "/leaf")) return;
    fs::create_symlink("ca.pem", dir_ + "/ca/" + ca.hash() + ".0");
    port_ = closedPort();
    const std::string port = std::to_string(port_), docs = "--htdocs=" + dir_ + "/htdocs",
                      key = leafKey(), cert = leafCert();
    const char* argv[] = {"nghttpd", "--address=127.0.0.1", docs.c_str(), port.c_str(), key.c_str(), cert.c_str(),
                          nullptr};
    if (::posix_spawnp(&pid_, "nghttpd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    for (int i = 0; i < 500 && pid_ > 0 && !accepts(port_); ++i) std::this_thread::sleep_for(10ms);
  }
  ~H2Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool up() const { return pid_ > 0 && accepts(port_); }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  std::string cert() const { return dir_ + "/ca/ca.pem"; }
  // The server's own certificate (for 127.0.0.1, signed by the CA) and key.
  std::string leafCert() const { return dir_ + "/leaf.pem"; }
  std::string leafKey() const { return dir_ + "/leaf.key"; }
  std::string caDir() const { return dir_ + "/ca"; }
  std::string dir() const { return dir_; }

 private:
  testkit::TempDir tmp_{"h2-test"};
  std::string dir_ = tmp_.path();
  int port_ = 0;
  pid_t pid_ = -1;
};

TEST(Http2, NegotiatedOverTlsWithVerification) {
  if (!onPath("nghttpd") || !onPath("openssl")) GTEST_SKIP() << "nghttpd or openssl not installed";
  H2Server srv;
  ASSERT_TRUE(srv.up());

  auto c = [&srv] {
    testkit::WithTransportEnv trusted({{"SSL_CERT_FILE", srv.cert()}});
    return NewClient({5s, newDefaultTransport()});
  }();
  Request r;
  r.method = "GET";
  r.url = srv.url("/hello.txt");
  for (int i = 0; i < 2; ++i) {  // the second request rides the same connection
    auto got = c->Do(r);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hello over h2\n");
  }

  // The system trust store alone does not know the test's certificate.
  testkit::WithTransportEnv system;
  auto refused = NewClient({5s, newDefaultTransport()})->Do(r);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("Get \"" + r.url + "\": tls: failed to verify certificate: "))
      << refused.error().text();
}

// The platform's trust store honours SSL_CERT_FILE (a bundle) and SSL_CERT_DIR
// (hashed certificates); one that cannot be read fails verification as an
// unknown issuer does, and a bundle without a certificate is refused naming
// it. An https:// proxy is verified against the same store, and a
// certificate it fails on is named as the proxy's.
TEST(Http2, TrustStoreOverridesFromTheEnvironment) {
  if (!onPath("nghttpd") || !onPath("openssl")) GTEST_SKIP() << "nghttpd or openssl not installed";
  H2Server srv;
  ASSERT_TRUE(srv.up());
  // An https:// proxy with the H2 server's certificate.
  testing::TlsServer proxy(srv.leafCert(), srv.leafKey(), "proxied ");
  Request direct;
  direct.url = srv.url("/hello.txt");
  Request proxied;
  proxied.url = "http://origin.test/v1/x";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool trusted;
    std::string refused{};  // the whole cause, when the request fails before verifying
  };
  const Case cases[] = {
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", srv.cert()}}, true},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", srv.caDir()}}, true},
      {"SSL_CERT_DIR list", {{"SSL_CERT_DIR", "/nonexistent:" + srv.caDir()}}, true},
      {"missing SSL_CERT_FILE", {{"SSL_CERT_FILE", srv.dir() + "/missing.pem"}}, false},
      {"SSL_CERT_FILE not a bundle",
       {{"SSL_CERT_FILE", srv.dir() + "/leaf.ext"}},
       false,
       "SSL_CERT_FILE \"" + srv.dir() + "/leaf.ext\": no certificate found"},
      {"missing SSL_CERT_DIR", {{"SSL_CERT_DIR", srv.dir() + "/missing"}}, false},
      {"a directory without the CA", {{"SSL_CERT_DIR", srv.dir()}}, false},
      {"the platform's store alone", {}, false},
  };
  for (const auto& c : cases) {
    for (const Request* r : {&direct, &proxied}) {
      SCOPED_TRACE(std::string(c.name) + (r == &proxied ? " through the proxy" : ""));
      auto env = c.env;
      env["HTTP_PROXY"] = proxy.url();  // for the plain-http request alone
      testkit::WithTransportEnv vars(env);
      TransportSettings s;
      auto got = NewClient({5s, newDefaultTransport(s)})->Do(*r);
      if (c.trusted) {
        ASSERT_TRUE(got.has_value()) << got.error().text();
        EXPECT_EQ(got->body, r == &proxied ? "proxied " + r->url : "hello over h2\n");
      } else if (!c.refused.empty()) {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().text(), "Get \"" + r->url + "\": " + c.refused);
      } else {
        ASSERT_FALSE(got.has_value());
        const std::string via = r == &proxied ? "proxyconnect tcp: " : "";
        const std::string failed = "Get \"" + r->url + "\": " + via + "tls: failed to verify certificate: ";
        EXPECT_TRUE(got.error().text().starts_with(failed)) << got.error().text();
      }
    }
  }
}

}  // namespace
}  // namespace ondrik::httpx
