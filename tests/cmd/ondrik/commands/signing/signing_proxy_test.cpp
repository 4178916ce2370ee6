// signing through an HTTP proxy: the run's environment chooses it by the rule
// the REST transport applies to an https:// URL, the signer is then reached
// through a CONNECT tunnel and nothing else, and gRPC's own look-up in the
// process environment plays no part. The signer is addressed as
// signer.test:<port>, a name only the proxy knows what to do with (it
// connects to 127.0.0.1 at that port): a run that goes direct cannot reach it.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/signer/signer.h"
#include "tests/cmd/ondrik/commands/signing/connect_proxy.h"
#include "tests/cmd/ondrik/commands/signing/fake_signer.h"
#include "tests/testkit/env_map.h"
#include "tests/testkit/process_env.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::mapEnv;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using signingtest::ConnectProxy;
using signingtest::FakeSigner;

// The variables gRPC's own proxy look-up reads from the process itself
// (no_proxy aside, which runCli sets), with the upper-case pair it ignores.
// They are cleared for each case, set as the case says, and restored after.
const char* const kGrpcReads[] = {"grpc_proxy", "https_proxy", "http_proxy", "no_grpc_proxy",
                                  "HTTPS_PROXY", "HTTP_PROXY"};

// The process environment of one case: kGrpcReads cleared, then `set`.
class ProcessEnv : public testkit::WithProcessEnv {
 public:
  explicit ProcessEnv(const std::map<std::string, std::string>& set) : WithProcessEnv(vars(set)) {}

 private:
  static std::map<std::string, std::optional<std::string>> vars(const std::map<std::string, std::string>& set) {
    std::map<std::string, std::optional<std::string>> all;
    for (const char* name : kGrpcReads) all[name] = std::nullopt;
    for (const auto& [name, value] : set) all[name] = value;
    return all;
  }
};

// `text` with "{proxy}" replaced by the proxy's host:port.
std::string withProxy(std::string text, const std::string& proxy) {
  for (auto at = text.find("{proxy}"); at != std::string::npos; at = text.find("{proxy}", at))
    text.replace(at, 7, proxy);
  return text;
}

std::map<std::string, std::string> withProxy(const std::map<std::string, std::string>& vars,
                                             const std::string& proxy) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : vars) out[k] = withProxy(v, proxy);
  return out;
}

std::string portOf(const std::string& endpoint) { return endpoint.substr(endpoint.rfind(':') + 1); }

std::vector<std::string> rotate(const std::string& endpoint) {
  return {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2", "--signer-endpoint", endpoint};
}

std::vector<std::string> linesOf(const ConnectProxy& proxy) {
  std::vector<std::string> out;
  for (const auto& r : proxy.requests()) out.push_back(r.line);
  return out;
}

TEST(SigningProxy, TheRunsEnvironmentChoosesTheProxyAsForHttps) {
  enum class Endpoint { Named, Loopback };
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;      // the run's environment
    std::map<std::string, std::string> process;  // the process's own, for gRPC to find if it looked
    Endpoint endpoint;
    bool tunnelled;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://{proxy}"}}, {}, Endpoint::Named, true},
      {"https_proxy alone", {{"https_proxy", "http://{proxy}"}}, {}, Endpoint::Named, true},
      {"upper case first", {{"HTTPS_PROXY", "http://{proxy}"}, {"https_proxy", "http://127.0.0.1:1"}}, {},
       Endpoint::Named, true},
      {"a proxy without a scheme is an http:// one", {{"HTTPS_PROXY", "{proxy}"}}, {}, Endpoint::Named, true},
      {"a scheme in capitals", {{"HTTPS_PROXY", "HTTP://{proxy}"}}, {}, Endpoint::Named, true},
      {"the process's no_grpc_proxy exempts nothing", {{"HTTPS_PROXY", "http://{proxy}"}},
       {{"no_grpc_proxy", "signer.test"}}, Endpoint::Named, true},
      {"NO_PROXY exempts the host", {{"HTTPS_PROXY", "http://{proxy}"}, {"NO_PROXY", "signer.test"}},
       {{"https_proxy", "http://{proxy}"}}, Endpoint::Named, false},
      {"no_proxy exempts a domain's hosts",
       {{"HTTPS_PROXY", "http://{proxy}"}, {"NO_PROXY", testkit::kUnset}, {"no_proxy", "test"}},
       {{"https_proxy", "http://{proxy}"}}, Endpoint::Named, false},
      {"http_proxy is for plain http", {{"http_proxy", "http://{proxy}"}}, {{"http_proxy", "http://{proxy}"}},
       Endpoint::Named, false},
      {"HTTP_PROXY too", {{"HTTP_PROXY", "http://{proxy}"}}, {{"HTTP_PROXY", "http://{proxy}"}}, Endpoint::Named,
       false},
      {"grpc_proxy is not ours", {{"grpc_proxy", "http://{proxy}"}}, {{"grpc_proxy", "http://{proxy}"}},
       Endpoint::Named, false},
      {"under CGI http_proxy least of all", {{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://{proxy}"}},
       {{"http_proxy", "http://{proxy}"}}, Endpoint::Named, false},
      {"a loopback address goes direct", {{"HTTPS_PROXY", "http://{proxy}"}, {"NO_PROXY", testkit::kUnset}},
       {{"https_proxy", "http://{proxy}"}}, Endpoint::Loopback, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    ConnectProxy proxy;
    const std::string port = portOf(signer.endpoint());
    const std::string endpoint = c.endpoint == Endpoint::Named ? "signer.test:" + port : signer.endpoint();
    testkit::RunResult res;
    {
      ProcessEnv process(withProxy(c.process, proxy.address()));
      res = testkit::runCli(rotate(endpoint), withProxy(c.env, proxy.address()));
    }
    if (c.tunnelled) {
      EXPECT_THAT(linesOf(proxy), ElementsAre("CONNECT signer.test:" + port + " HTTP/1.1"));
      EXPECT_EQ(res.status, 0) << res.err;
      EXPECT_EQ(signer.calls().size(), 1u);
    } else {
      EXPECT_THAT(linesOf(proxy), IsEmpty());
      // Direct: only the loopback endpoint is reachable so.
      const bool reachable = c.endpoint == Endpoint::Loopback;
      EXPECT_EQ(res.status, reachable ? 0 : 1) << res.err;
      EXPECT_EQ(signer.calls().size(), reachable ? 1u : 0u);
      if (!reachable) {
        EXPECT_THAT(res.err, StartsWith("ondrik: rpc error: code = Unavailable desc = "));
      }
    }
  }
}

// Every form of endpoint gRPC takes: which host the proxy rule judges, what
// the tunnel is asked for, and the proxy's own address and credentials.
TEST(SigningProxy, WhereTheChannelGoesForEachFormOfEndpoint) {
  struct Case {
    const char* name;
    std::string endpoint;
    std::map<std::string, std::string> env;
    std::optional<signer::HttpProxy> proxy;  // none: direct
  };
  const std::map<std::string, std::string> viaProxy{{"HTTPS_PROXY", "http://proxy.test:3128"}};
  const auto through = [](std::string tunnelTo, std::string authority) {
    return signer::HttpProxy{"proxy.test:3128", std::move(tunnelTo), std::move(authority), ""};
  };
  const Case cases[] = {
      {"host:port", "signer.test:50051", viaProxy, through("signer.test:50051", "signer.test:50051")},
      {"a dns: URI", "dns:///signer.test:50051", viaProxy, through("signer.test:50051", "signer.test:50051")},
      {"a dns: URI naming its DNS server", "dns://192.0.2.53/signer.test:50051", viaProxy,
       through("signer.test:50051", "signer.test:50051")},
      {"no port: gRPC's 443", "signer.test", viaProxy, through("signer.test:443", "signer.test")},
      {"NO_PROXY with that port", "signer.test",
       {{"HTTPS_PROXY", "http://proxy.test:3128"}, {"NO_PROXY", "signer.test:443"}}, std::nullopt},
      {"NO_PROXY with another port", "signer.test:50051",
       {{"HTTPS_PROXY", "http://proxy.test:3128"}, {"NO_PROXY", "signer.test:443"}},
       through("signer.test:50051", "signer.test:50051")},
      {"an IPv6 address", "[2001:db8::1]:50051", viaProxy, through("[2001:db8::1]:50051", "[2001:db8::1]:50051")},
      {"an IPv6 address NO_PROXY's range holds", "[2001:db8::1]:50051",
       {{"HTTPS_PROXY", "http://proxy.test:3128"}, {"NO_PROXY", "2001:db8::/32"}}, std::nullopt},
      {"IPv6 loopback", "[::1]:50051", viaProxy, std::nullopt},
      {"localhost", "localhost:50051", viaProxy, std::nullopt},
      {"a Unix socket", "unix:/run/signer.sock", viaProxy, std::nullopt},
      {"an address list", "ipv4:192.0.2.1:50051", viaProxy, std::nullopt},
      {"no proxy variable", "signer.test:50051", {}, std::nullopt},
      {"a proxy without a port: libcurl's 1080", "signer.test:50051", {{"HTTPS_PROXY", "http://proxy.test"}},
       signer::HttpProxy{"proxy.test:1080", "signer.test:50051", "signer.test:50051", ""}},
      {"a proxy at an IPv6 address", "signer.test:50051", {{"HTTPS_PROXY", "http://[2001:db8::2]:3128/"}},
       signer::HttpProxy{"[2001:db8::2]:3128", "signer.test:50051", "signer.test:50051", ""}},
      {"a user without a password", "signer.test:50051", {{"HTTPS_PROXY", "http://u@proxy.test:3128"}},
       signer::HttpProxy{"proxy.test:3128", "signer.test:50051", "signer.test:50051", "Basic dTo="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = signer::dialTargetFor(c.endpoint, mapEnv(c.env), nullptr);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->target, c.endpoint);
    ASSERT_EQ(got->proxy.has_value(), c.proxy.has_value());
    if (!c.proxy) continue;
    EXPECT_EQ(got->proxy->address, c.proxy->address);
    EXPECT_EQ(got->proxy->tunnelTo, c.proxy->tunnelTo);
    EXPECT_EQ(got->proxy->authority, c.proxy->authority);
    EXPECT_EQ(got->proxy->authorization, c.proxy->authorization);
  }
}

TEST(SigningProxy, CredentialsInTheProxyUrlAreSentDecoded) {
  FakeSigner signer;
  ConnectProxy proxy;
  const std::string endpoint = "signer.test:" + portOf(signer.endpoint());
  // "ondrik:p@ss:w rd", as the REST transport would send it.
  auto res = testkit::runCli(rotate(endpoint),
                             {{"HTTPS_PROXY", "http://ondrik:p%40ss%3Aw%20rd@" + proxy.address() + "/"}});
  EXPECT_EQ(res.status, 0) << res.err;
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].headers, ::testing::Contains("Proxy-Authorization: Basic b25kcmlrOnBAc3M6dyByZA=="));
  EXPECT_EQ(signer.calls().size(), 1u);
}

TEST(SigningProxy, AProxyTheChannelCannotUseFailsTheDialAndHidesItsPassword) {
  struct Case {
    const char* name;
    std::string proxy;
    std::string err;
    std::string variable = "HTTPS_PROXY";
  };
  const Case cases[] = {
      {"socks5", "socks5://ondrik:hunter2@{proxy}",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"socks5://***@{proxy}\": only http:// proxies can "
       "carry the signer's connection\n"},
      {"https", "HTTPS://ondrik:hunter2@{proxy}",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"HTTPS://***@{proxy}\": only http:// proxies can "
       "carry the signer's connection\n"},
      {"no host", "http://ondrik:hunter2@:3128",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"http://***@:3128\": No host part in the URL\n"},
      {"a port that is none", "http://ondrik:hunter2@proxy.test:31x8",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"http://***@proxy.test:31x8\": Port number was not "
       "a decimal number between 0 and 65535\n"},
      {"port 0", "http://ondrik:hunter2@proxy.test:0",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"http://***@proxy.test:0\": invalid port \"0\"\n"},
      // The password up to its "#" is no port, and the reason does not quote it.
      {"a \"#\" in the password", "http://alice:Summer2024#@{proxy}",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"http://***@{proxy}\": Port number was not a "
       "decimal number between 0 and 65535\n"},
      {"a password that decodes to NUL", "http://pu:se%00cret@{proxy}",
       "ondrik: signing rotate: dial signer: HTTPS_PROXY \"http://***@{proxy}\": the password decodes to a "
       "control character\n"},
      {"a user name that decodes to a line break", "http://p%0Au:secret@{proxy}",
       "ondrik: signing rotate: dial signer: https_proxy \"http://***@{proxy}\": the user name decodes to a "
       "control character\n",
       "https_proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    ConnectProxy proxy;
    auto res = testkit::runCli(rotate("signer.test:" + portOf(signer.endpoint())),
                               {{c.variable, withProxy(c.proxy, proxy.address())}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, withProxy(c.err, proxy.address()));
    EXPECT_EQ(res.out, "");
    EXPECT_THAT(linesOf(proxy), IsEmpty());
    EXPECT_THAT(signer.calls(), IsEmpty());
  }
}

// One rule for every connection: a proxy either transport could not use as
// written fails the REST request and the signer's dial with one reason, and
// neither goes direct in its place.
TEST(SigningProxy, TheRestTransportAndTheSignerRefuseAProxyAlike) {
  const struct {
    std::string proxy;
    std::string why;
  } cases[] = {
      {"http://pu:se%00cret@{proxy}",
       "HTTPS_PROXY \"http://***@{proxy}\": the password decodes to a control character"},
      {"http://pu:se%0Acret@{proxy}",
       "HTTPS_PROXY \"http://***@{proxy}\": the password decodes to a control character"},
      {"http://p%1Bu:secret@{proxy}",
       "HTTPS_PROXY \"http://***@{proxy}\": the user name decodes to a control character"},
      {"http://alice:Summer2024#@{proxy}",
       "HTTPS_PROXY \"http://***@{proxy}\": Port number was not a decimal number between 0 and 65535"},
      {"ftp://pu:secret@{proxy}", "HTTPS_PROXY \"ftp://***@{proxy}\": unsupported proxy scheme \"ftp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    FakeSigner signer;
    ConnectProxy proxy;
    const std::map<std::string, std::string> env{{"HTTPS_PROXY", withProxy(c.proxy, proxy.address())},
                                                 {"KORVANE_TOKEN", "kvs_proxy_rule"}};
    testkit::RunResult rest, dial;
    {
      // The REST transport takes its proxy from the process's environment.
      ProcessEnv process({{"HTTPS_PROXY", env.at("HTTPS_PROXY")}});
      rest = testkit::runCli({"--server", "https://korvane.test", "whoami"}, env);
      dial = testkit::runCli(rotate("signer.test:" + portOf(signer.endpoint())), env);
    }
    const std::string why = withProxy(c.why, proxy.address());
    EXPECT_EQ(rest.status, 1);
    EXPECT_EQ(rest.err, "ondrik: whoami: get whoami: Get \"https://korvane.test/v1/auth/whoami\": " + why + "\n");
    EXPECT_EQ(dial.status, 1);
    EXPECT_EQ(dial.err, "ondrik: signing rotate: dial signer: " + why + "\n");
    EXPECT_THAT(linesOf(proxy), IsEmpty());
    EXPECT_THAT(signer.calls(), IsEmpty());
  }
}

TEST(SigningProxy, AProxyThatCannotBeReachedKeepsItsPasswordOutOfTheError) {
  FakeSigner signer;
  auto res = testkit::runCli(rotate("signer.test:" + portOf(signer.endpoint())),
                             {{"HTTPS_PROXY", "http://ondrik:hunter2@127.0.0.1:1"}});
  EXPECT_EQ(res.status, 1);
  EXPECT_THAT(res.err, StartsWith("ondrik: rpc error: code = Unavailable desc = "));
  EXPECT_THAT(res.err, Not(HasSubstr("hunter2")));
  EXPECT_THAT(signer.calls(), IsEmpty());
}

}  // namespace
}  // namespace ondrik
