// Credentials the transport sends on its own, out of the user part of a
// proxy's or the server's URL, as a server echoes them back: the run's error
// line masks them in every form they can come back in, as it masks the
// bearer token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/platform/codec/values.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

using testkit::FakeControlPlane;

// Given percent-encoded in the URLs; long enough to be masked wherever it
// stands, and "pu:" with it takes base64 padding.
const std::string kEchoedPassword = "Pr\"oxy/Secret#2024?";
const std::string kEchoedPasswordInUrl = "Pr%22oxy%2FSecret%232024%3F";

// How an echoing page gives the credentials back: `sentIn` names the header
// that carried them.
struct EchoCase {
  const char* name;
  std::string (*body)(const testkit::Request& req, const std::string& sentIn);
  std::string shown;  // what the error line shows of it
};

const EchoCase kEchoCases[] = {
    {"the Basic form", [](const testkit::Request& q, const std::string& in) { return "got " + q.header(in); },
     "got Basic ***"},
    {"the password as sent", [](const testkit::Request&, const std::string&) { return "password " + kEchoedPassword; },
     "password ***"},
    {"percent-encoded", [](const testkit::Request&, const std::string&) { return "pw=" + kEchoedPasswordInUrl + ";"; },
     "pw=***;"},
    {"JSON-escaped",
     [](const testkit::Request&, const std::string&) { return std::string(R"({"pw":"Pr\"oxy/Secret#2024?"})"); },
     R"({"pw":"***"})"},
    {"base64 without padding",
     [](const testkit::Request&, const std::string&) {
       const std::string padded = codec::encodeBase64("pu:" + kEchoedPassword);
       return "b=" + padded.substr(0, padded.find('=')) + ".";
     },
     "b=***."},
};

TEST(EchoedSecrets, AProxysCredentialsAreMaskedInEveryForm) {
  for (const auto& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    // The fake stands in for a proxy whose error page quotes the request.
    FakeControlPlane proxy;
    proxy.otherwise(
        [&c](const testkit::Request& q) { return testkit::raw(502, "text/plain", c.body(q, "Proxy-Authorization")); });
    const std::string proxyUrl = "http://pu:" + kEchoedPasswordInUrl + "@127.0.0.1:" + std::to_string(proxy.port());
    // The transport takes its proxy from the process's environment.
    ::setenv("HTTP_PROXY", proxyUrl.c_str(), 1);
    auto res = testkit::runCli({"whoami"}, {{"KORVANE_URL", "http://korvane.test"}, {"KORVANE_TOKEN", "kvs_echo_token"}});
    ::unsetenv("HTTP_PROXY");
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 502: " + c.shown + "\n");
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "http://korvane.test/v1/auth/whoami");
    EXPECT_EQ(reqs[0].header("Proxy-Authorization"), "Basic " + codec::encodeBase64("pu:" + kEchoedPassword));
  }
}

// Signing in sends no token: the library sends the server URL's user part as
// Basic authorization instead.
TEST(EchoedSecrets, TheServerUrlsCredentialsAreMaskedInEveryForm) {
  for (const auto& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.always("POST", "/v1/auth/device-code",
               [&c](const testkit::Request& q) { return testkit::raw(502, "text/plain", c.body(q, "Authorization")); });
    const std::string hostPort = api.url().substr(api.url().find("://") + 3);
    auto res = testkit::runCli({"--server", "http://pu:" + kEchoedPasswordInUrl + "@" + hostPort, "login", "--domain-id",
                                "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "--idp-binding-id",
                                "00112233-4455-6677-8899-aabbccddeeff"},
                               {{"KORVANE_TOKEN", testkit::kUnset}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 502: " + c.shown + "\n");
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Authorization"), "Basic " + codec::encodeBase64("pu:" + kEchoedPassword));
  }
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
