// The directories of SSL_CERT_DIR are looked up as the TLS library's own
// directory lookup does, by the hashed name of the issuer a chain asks for,
// from the bytes read before the first connection; a certificate nobody asks
// for is never parsed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "internal/platform/httpx/transport.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/internal/platform/httpx/tls_server.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/throwaway_ca.h"
#include "tests/testkit/process_env.h"

namespace ondrik::httpx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A CA of its own and a server for 127.0.0.1 with a certificate it signed,
// answering "<name> says <target>".
struct Site {
  Site(const std::string& dir, const std::string& name) : ca(dir + "/" + name + "-ca", name + "-ca") {
    if (ca.ok() && ca.sign(dir + "/" + name))
      server.emplace(dir + "/" + name + ".pem", dir + "/" + name + ".key", name + " says ");
  }
  testkit::ThrowawayCa ca;
  std::optional<testing::TlsServer> server;
};

Result<Response> get(const TransportPtr& transport, const std::string& url) {
  Request r;
  r.url = url;
  return NewClient({5s, transport})->Do(r);
}

TEST(TrustStore, AnIssuerIsFoundUnderItsHashedNameAlone) {
  if (!testkit::haveOpenssl()) GTEST_SKIP() << "openssl not installed";
  testkit::TempDir tmp("hashed-lookup");
  const std::string d = tmp.path();
  Site site(d, "site"), other(d, "other");
  ASSERT_TRUE(site.server && other.server);
  for (const char* sub : {"hashed", "misnamed", "garbage"}) fs::create_directory(d + "/" + sub);
  fs::copy_file(site.ca.cert(), d + "/hashed/" + site.ca.hash() + ".0");
  fs::copy_file(site.ca.cert(), d + "/misnamed/" + (site.ca.hash() == "00000000" ? "00000001" : "00000000") + ".0");
  // Regular files under hashed names that hold no certificate the reader
  // would take: were any parsed, the store would refuse them all.
  fs::copy_file(site.ca.cert(), d + "/garbage/" + site.ca.hash() + ".0");
  for (unsigned i = 0; i < 500; ++i) {
    const std::string name = fmt::format("{:08x}", 0x10000000u + i * 7919u);
    if (name == site.ca.hash()) continue;
    testkit::writeFile(d + "/garbage/" + name + ".0",
                       i % 2 ? "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n" : "no PEM at all");
  }
  struct Case {
    const char* name;
    std::string dirs;
    bool trusted;
  } cases[] = {
      {"the issuer under its hashed name", d + "/hashed", true},
      {"in the second directory", d + "/misnamed:" + d + "/hashed", true},
      {"the issuer under another name", d + "/misnamed", false},
      {"among garbage no chain asks for", d + "/garbage", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bundle holds another CA, so that the platform's plays no part.
    testkit::WithTransportEnv vars({{"SSL_CERT_FILE", other.ca.cert()}, {"SSL_CERT_DIR", c.dirs}});
    auto transport = newDefaultTransport();
    const std::string url = site.server->url("/v1/x");
    auto got = get(transport, url);
    if (c.trusted) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(got->body, "site says /v1/x");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), "Get \"" + url +
                                        "\": tls: failed to verify certificate: SSL certificate problem: unable to "
                                        "get local issuer certificate");
    }
    // The bundle's CA verifies beside the directories.
    auto bundled = get(transport, other.server->url("/v1/y"));
    ASSERT_TRUE(bundled.has_value()) << bundled.error().text();
    EXPECT_EQ(bundled->body, "other says /v1/y");
  }
}

// The directory's files are read with the bundle, before the first
// connection: a certificate parsed only when a later connection asks for it
// comes from those bytes, and what its name leads to by then (a named pipe
// here, whose reader would wait in open()) is never opened.
TEST(TrustStore, ADirectoryIsReadBeforeTheFirstConnectionAndLookedUpFromWhatWasRead) {
  if (!testkit::haveOpenssl()) GTEST_SKIP() << "openssl not installed";
  testkit::TempDir tmp("lookup-later");
  const std::string d = tmp.path();
  Site site(d, "site"), other(d, "other");
  ASSERT_TRUE(site.server && other.server);
  fs::create_directory(d + "/hashed");
  const std::string hashed = d + "/hashed/" + site.ca.hash() + ".0";
  fs::copy_file(site.ca.cert(), hashed);
  testkit::WithTransportEnv vars({{"SSL_CERT_FILE", other.ca.cert()}, {"SSL_CERT_DIR", d + "/hashed"}});
  TransportSettings s;
  auto transport = newDefaultTransport(s);
  auto first = get(transport, other.server->url("/first"));
  ASSERT_TRUE(first.has_value()) << first.error().text();

  ASSERT_EQ(::mkfifo((hashed + ".pipe").c_str(), 0600), 0);
  fs::rename(hashed + ".pipe", hashed);
  std::atomic<bool> opened = false, done = false;
  // Should anything open the pipe, a writer that comes and goes lets it go
  // on, and the test fails rather than hangs.
  std::thread watch([&] {
    while (!done) {
      if (int fd = ::open(hashed.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  auto later = get(transport, site.server->url("/later"));
  done = true;
  watch.join();
  EXPECT_FALSE(opened);
  ASSERT_TRUE(later.has_value()) << later.error().text();
  EXPECT_EQ(later->body, "site says /later");
}

// A bundle whose certificates are followed by a block that does not decode
// is refused whole, naming it, before anything is sent.
TEST(TrustStore, ABundleWithAMalformedCertificateIsRefusedNamingIt) {
  if (!testkit::haveOpenssl()) GTEST_SKIP() << "openssl not installed";
  testkit::TempDir tmp("malformed-bundle");
  testkit::ThrowawayCa ca(tmp.path() + "/ca", "malformed-ca");
  ASSERT_TRUE(ca.ok());
  const std::string bundle = tmp.path() + "/bundle.pem";
  testkit::writeFile(bundle, testkit::readFile(ca.cert()) +
                                 "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
  testing::RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string url = "https" + srv.url("/v1/x").substr(4);
  testkit::WithTransportEnv vars({{"SSL_CERT_FILE", bundle}});
  TransportSettings s;
  auto got = get(newDefaultTransport(s), url);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "Get \"" + url + "\": SSL_CERT_FILE \"" + bundle + "\": malformed certificate");
  EXPECT_EQ(srv.connections(), 0);
}

}  // namespace
}  // namespace ondrik::httpx
