// Transport faults with one exact error line each: a TLS handshake that never
// ends, Content-Length values past the 64-bit range, Location headers far
// longer than any error line should quote, and trust-store paths the TLS
// library would wait on forever.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/fetch_once.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/throwaway_ca.h"
#include "tests/testkit/process_env.h"

namespace ondrik::httpx {
namespace {

using namespace std::chrono_literals;
using testing::fetchOnce;
using testing::RawServer;
namespace fs = std::filesystem;

// The server takes the connection and never answers the ClientHello (the raw
// server waits for an HTTP header block that never comes).
TEST(TransportFaults, AStalledTlsHandshakeIsNamedAsSuch) {
  RawServer srv("");
  const std::string url = "https" + srv.url("/v1/x").substr(4);
  TransportSettings s;
  s.connectTimeout = 300ms;
  auto got = fetchOnce(url, s);
  ASSERT_FALSE(got.has_value()) << "status " << got->status;
  EXPECT_EQ(got.error().text(), "Get \"" + url + "\": net/http: TLS handshake timeout");
}

TEST(TransportFaults, ContentLengthBeyondSixtyFourBitsIsRefused) {
  const char* lengths[] = {"9223372036854775808", "18446744073709551615", "18446744073709551616",
                           "99999999999999999999"};
  for (const char* v : lengths) {
    SCOPED_TRACE(v);
    RawServer srv(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + v + "\r\n\r\n{}");
    auto got = fetchOnce(srv.url("/"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), "Get \"" + srv.url("/") + "\": bad Content-Length \"" + v + "\"");
  }
  // The largest length is a length: the short body is what fails.
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n{}");
  auto got = fetchOnce(srv.url("/"));
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->body, "{}");
  ASSERT_TRUE(got->bodyError.has_value());
  EXPECT_EQ(got->bodyError->text(), "unexpected EOF");
}

// A Location of 100 KB reaches the error line cut to 256 bytes, wherever the
// line quotes it.
TEST(TransportFaults, AHugeLocationIsQuotedCut) {
  const std::string pad(100000, 'a');
  auto cut = [](const std::string& s) { return s.substr(0, 256); };
  struct Case {
    const char* name;
    std::string location;
    std::string (*want)(const std::string& self, const std::string& location, const std::string& cutLocation);
  };
  const Case cases[] = {
      {"a hop to a closed port", "http://127.0.0.1:1/" + pad,
       [](const std::string&, const std::string&, const std::string& c) {
         return "Get \"" + c + "\": dial tcp 127.0.0.1:1: connect: connection refused";
       }},
      {"a Location that is no URL", "http://[" + pad,
       [](const std::string& self, const std::string&, const std::string& c) {
         return "Get \"" + self + "\": failed to parse Location header \"" + c + "\": Bad IPv6 address";
       }},
      {"endless redirects to a relative path", pad,
       [](const std::string&, const std::string&, const std::string& c) {
         return "Get \"" + c + "\": stopped after 10 redirects";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv("HTTP/1.1 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n");
    auto got = fetchOnce(srv.url("/start"));
    ASSERT_FALSE(got.has_value()) << "status " << got->status;
    EXPECT_EQ(got.error().text(), c.want(srv.url("/start"), c.location, cut(c.location)));
  }
}

// A trust store named by SSL_CERT_FILE or SSL_CERT_DIR that is no regular file
// (for the bundle) or directory (for the path), or a CA directory holding a
// pipe under a certificate's hashed name: the TLS library would block in
// open() where neither the time limit nor a signal reaches it. A store of
// more than 4 MiB is not read on, and a bundle that holds no certificate
// trusts nothing. The request fails at once, naming the variable and the
// path, and nothing is sent.
TEST(TransportFaults, ATrustStoreThatWouldBlockIsRefusedAtOnce) {
  const fs::path dir = fs::temp_directory_path() / ("ondrik-truststore-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "hashed");
  fs::create_directories(dir / "linked");
  const std::string fifo = (dir / "bundle.pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "hashed" / "0a1b2c3d.0").c_str(), 0600), 0);
  std::ofstream(dir / "hashed" / "unrelated.txt") << "x";
  fs::create_symlink(fifo, dir / "linked" / "9f8e7d6c.r1");
  std::ofstream(dir / "plain.pem") << "not a certificate";
  std::ofstream(dir / "empty.pem");
  std::ofstream(dir / "broken.pem") << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  // More than the 4 MiB a store may hold: in one bundle, or in two entries.
  std::ofstream(dir / "huge.pem") << std::string((4 << 20) + 1, 'x');
  fs::create_directories(dir / "large");
  std::ofstream(dir / "large" / "11111111.0") << std::string(3 << 20, 'x');
  std::ofstream(dir / "large" / "22222222.0") << std::string(3 << 20, 'x');
  const std::string d = dir.string();
  struct Case {
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{{"SSL_CERT_FILE", fifo}}, "SSL_CERT_FILE \"" + fifo + "\": not a regular file"},
      {{{"SSL_CERT_FILE", d}}, "SSL_CERT_FILE \"" + d + "\": not a regular file"},
      {{{"SSL_CERT_FILE", "/dev/zero"}}, "SSL_CERT_FILE \"/dev/zero\": not a regular file"},
      {{{"SSL_CERT_DIR", d + "/plain.pem"}}, "SSL_CERT_DIR \"" + d + "/plain.pem\": not a directory"},
      {{{"SSL_CERT_DIR", d + "/hashed"}},
       "SSL_CERT_DIR \"" + d + "/hashed\": \"0a1b2c3d.0\" is not a regular file"},
      {{{"SSL_CERT_DIR", "/nonexistent:" + d + "/linked"}},
       "SSL_CERT_DIR \"" + d + "/linked\": \"9f8e7d6c.r1\" is not a regular file"},
      {{{"SSL_CERT_FILE", d + "/huge.pem"}},
       "SSL_CERT_FILE \"" + d + "/huge.pem\": read " + d + "/huge.pem: input exceeds the 4194304-byte limit"},
      {{{"SSL_CERT_FILE", d + "/plain.pem"}, {"SSL_CERT_DIR", d + "/large"}},
       "SSL_CERT_DIR \"" + d + "/large\": certificates exceed the 4194304-byte limit of a trust store"},
      {{{"SSL_CERT_FILE", d + "/empty.pem"}}, "SSL_CERT_FILE \"" + d + "/empty.pem\": no certificate found"},
      {{{"SSL_CERT_FILE", d + "/plain.pem"}}, "SSL_CERT_FILE \"" + d + "/plain.pem\": no certificate found"},
      {{{"SSL_CERT_FILE", d + "/broken.pem"}}, "SSL_CERT_FILE \"" + d + "/broken.pem\": no certificate found"},
  };
  // Should a case reach open(), a writer that comes and goes lets it return
  // after 30 s, so that the test fails rather than hangs. A refusal takes
  // well under a second even on a loaded machine (the 4 MiB reads of the
  // last rows about 1.3 s at a load of 28); 10 s keeps five times that and
  // still tells it from a wait for the writer.
  std::atomic<bool> done = false;
  std::thread unblock([&] {
    for (int i = 0; i < 3000 && !done; ++i) std::this_thread::sleep_for(10ms);
    while (!done) {
      for (const auto& p : {fifo, (dir / "hashed" / "0a1b2c3d.0").string()})
        if (int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
      std::this_thread::sleep_for(10ms);
    }
  });
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string url = "https" + srv.url("/v1/x").substr(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    testkit::WithTransportEnv vars(c.env);
    TransportSettings s;
    const auto start = std::chrono::steady_clock::now();
    auto got = NewClient({5s, newDefaultTransport(s)})->Do([&] {
      Request r;
      r.url = url;
      return r;
    }());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "Get \"" + url + "\": " + c.err);
  }
  done = true;
  unblock.join();
  EXPECT_EQ(srv.connections(), 0);
  fs::remove_all(dir);
}

// The trust store is read before the transfer, by the descriptor it opened:
// what the names lead to afterwards is never opened. Each file here is
// swapped for a named pipe while the proxy holds the tunnel's answer back,
// after the request was checked and before the TLS library would load a
// store of its own; a reader of the pipe would wait in open() where no limit
// reaches. The tunnel is closed once answered, which ends the handshake.
TEST(TransportFaults, TheTrustStoreIsReadOnceAndNothingSwappedInIsOpened) {
  if (!testkit::haveOpenssl()) GTEST_SKIP() << "openssl not installed";
  testkit::TempDir tmp("swapped-store");
  const fs::path dir = tmp.path();
  fs::create_directories(dir / "hashed");
  testkit::ThrowawayCa ca((dir / "ca").string(), "swapped-store-ca");
  ASSERT_TRUE(ca.ok());
  const std::string bundle = (dir / "bundle.pem").string();
  const std::string hashed = (dir / "hashed" / (ca.hash() + ".0")).string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string swapped;  // the file a pipe takes the place of
  } cases[] = {
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", bundle}}, bundle},
      {"SSL_CERT_DIR", {{"SSL_CERT_FILE", ca.cert()}, {"SSL_CERT_DIR", (dir / "hashed").string()}}, hashed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(ca.cert(), c.swapped, fs::copy_options::overwrite_existing);
    const std::string pipe = c.swapped + ".pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> swapped = false, opened = false, done = false;
    // Should anything open the pipe, a writer that comes and goes lets it
    // go on, and the case fails rather than hangs.
    std::thread watch([&] {
      while (!done) {
        if (int fd = swapped ? ::open(c.swapped.c_str(), O_WRONLY | O_NONBLOCK) : -1; fd >= 0) {
          opened = true;
          ::close(fd);
        }
        std::this_thread::sleep_for(5ms);
      }
    });
    RawServer tunnel([&](const std::string&, int) {
      fs::rename(pipe, c.swapped);
      swapped = true;
      return testing::RawReply{.head = "HTTP/1.1 200 Connection established\r\n\r\n"};
    });
    auto env = c.env;
    env["HTTPS_PROXY"] = "http://127.0.0.1:" + std::to_string(tunnel.port());
    testkit::WithTransportEnv vars(env);
    TransportSettings s;
    auto got = NewClient({5s, newDefaultTransport(s)})->Do([] {
      Request r;
      r.url = "https://api.example.test/v1/x";
      return r;
    }());
    done = true;
    watch.join();
    EXPECT_FALSE(opened);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().text().starts_with("Get \"https://api.example.test/v1/x\": tls: handshake failure: "))
        << got.error().text();
    EXPECT_EQ(tunnel.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace ondrik::httpx
