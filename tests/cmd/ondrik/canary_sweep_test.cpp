// Every command of the tree, run once per kind of server with a bearer token
// and secret values of its own: none of them may reach standard output,
// standard error, a file the run wrote or the arguments of a child it
// started. Values the control plane issues as secrets are held to the same
// rule, except where the command's job is to hand them to the user.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/commands/ssh.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/values.h"
#include "tests/cmd/ondrik/canary_sweep.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/json_text.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/seams.h"
#include "tests/testkit/temp_dir.h"
#include "tests/testkit/trees.h"

namespace ondrik::canary {
namespace {

using testkit::Answer;
using testkit::Request;

constexpr std::string_view kSampleId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// Where an issued secret may appear on purpose.
enum class Place { Stdout, File, ChildEnv };

struct Allowed {
  std::string path;    // the command
  std::string member;  // the issued value's member
  Place place;
};

// Issued secrets that a command exists to hand over: the one-time token
// plaintexts (printed once behind their banner), the service access token
// that issue-service prints, the token login saves in the configuration
// file, the session token the kubeconfig carries as its credential and the
// ssh client receives in its environment.
const std::vector<Allowed> kOnPurpose{
    {"identity-tokens issue", "plaintext", Place::Stdout},
    {"identity-tokens rotate", "plaintext", Place::Stdout},
    {"bootstrap-token issue", "token", Place::Stdout},
    {"identity-tokens issue-service", "access_token", Place::Stdout},
    {"login", "access_token", Place::File},
    {"kubeconfig", "token", Place::Stdout},
    {"kubeconfig", "token", Place::File},
    {"ssh", "token", Place::ChildEnv},
};

bool onPurpose(const std::string& path, const std::string& issued, Place place) {
  const std::string member = ApiDocument::memberOf(issued);
  for (const auto& a : kOnPurpose)
    if (a.path == path && a.member == member && a.place == place) return true;
  return false;
}

// Commands that never ask the control plane: the completion scripts, and
// the signing commands, which talk to the signer (here a refused port).
const std::set<std::string> kLocalOnly{"completion", "signing rotate", "signing close"};

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// What the ssh command would have started.
struct Child {
  bool ran = false;
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

enum class Kind { Good, EchoProblem, EchoPage, Refused };

struct ServerCase {
  const char* name;
  Kind kind;
};

class CanarySweep : public ::testing::TestWithParam<ServerCase> {
 protected:
  static void SetUpTestSuite() { doc_ = new ApiDocument(testkit::sourceDir() + "/api/openapi.yaml"); }
  static void TearDownTestSuite() {
    delete doc_;
    doc_ = nullptr;
  }
  static ApiDocument* doc_;
};

ApiDocument* CanarySweep::doc_ = nullptr;

TEST_P(CanarySweep, NoSecretLeavesThroughAnyChannel) {
  const ServerCase c = GetParam();
  std::unique_ptr<testkit::FakeControlPlane> server;
  if (c.kind != Kind::Refused) server = std::make_unique<testkit::FakeControlPlane>();
  switch (c.kind) {
    case Kind::Good: server->otherwise([](const Request& r) { return doc_->answer(r); }); break;
    case Kind::EchoProblem: server->otherwise(echoProblem); break;
    case Kind::EchoPage: server->otherwise(echoPage); break;
    case Kind::Refused: break;
  }
  const std::string url = server ? server->url() : refusedURL();
  const std::string signer = refusedURL().substr(std::string_view("http://").size());

  int serial = 0;
  // Letters and digits alone, a multiple of four long: unchanged by every
  // escape and valid base64, so one value serves every flag.
  auto fresh = [&](std::string_view what) {
    std::string v = "canary" + std::string(c.name) + std::to_string(++serial);
    for (char ch : what)
      if (std::isalnum(static_cast<unsigned char>(ch))) v += ch;
    v += "Q7";
    while (v.size() % 4 != 0) v += 'x';
    return v;
  };
  testkit::TempDir inputs("ondrik-canary-in");
  testkit::TempDir scratch("ondrik-canary-run");
  auto root = newRootCmd();
  const std::vector<Line> lines = deriveLines(*root, inputs.path(), scratch.path() + "/out", fresh);
  const std::vector<std::string> issued = doc_->issued();
  ASSERT_FALSE(issued.empty());

  std::vector<std::string> silent;  // commands that sent nothing to a listening server
  std::vector<std::string> unnamed;  // requests that did not name the client and its version
  const std::string userAgent = "ondrik/" + buildInfo().Version;
  bool childRan = false;
  std::size_t succeeded = 0;
  for (const Line& line : lines) {
    SCOPED_TRACE(line.path);
    std::filesystem::remove_all(scratch.path());
    std::filesystem::create_directories(scratch.path() + "/out");
    std::filesystem::create_directories(scratch.path() + "/home/.config");
    const std::string token = fresh("token");
    // A signed-in profile, for the commands that use the stored one (logout).
    const std::string storedPiece = fresh("stored");
    const std::string stored = "kvs_" + storedPiece + "_AAAAAAAAAAAAAAAAAAAAAAAAAA_" + storedPiece;
    const std::string config = scratch.path() + "/home/.config/ondrik/config.json";
    std::filesystem::create_directories(scratch.path() + "/home/.config/ondrik");
    testkit::writeFile(config, R"({"default":"canary","profiles":{"canary":{"name":"canary","server":")" + url +
                                   R"(","token":")" + stored + R"("}}})");
    std::vector<std::string> sent{token, storedPiece};
    // A byte member travels in base64.
    for (const Secret& s : line.secrets) sent.insert(sent.end(), {s.value, codec::encodeBase64(s.value)});

    auto child = std::make_shared<Child>();
    testkit::RunOptions opts;
    opts.env = {{"KORVANE_URL", url},
                {"KORVANE_TOKEN", token},
                {"KORVANE_SIGNER_ENDPOINT", signer},
                {"HOME", scratch.path() + "/home"},
                {"XDG_CONFIG_HOME", scratch.path() + "/home/.config"}};
    opts.stdinText = "";
    const testkit::RunResult res = [&] {
      testkit::WithSshRunner noClient([child](const commands::sshExecInput& in) -> Result<void> {
        child->ran = true;
        child->argv = in.Argv;
        child->env = in.Env;
        return ok();
      });
      return testkit::runCliWith(line.args, opts);
    }();
    childRan = childRan || child->ran;
    if (res.status == 0) ++succeeded;
    const std::string where = line.path + " [" + c.name + "]";

    std::vector<std::string> leaks;
    // `place`: where an issued secret may stand on purpose (none: nowhere).
    auto scan = [&](const std::string& channel, std::string_view text, std::optional<Place> place) {
      for (const std::string& s : sent)
        if (contains(text, s)) leaks.push_back(channel + " carries " + s);
      for (const std::string& s : issued)
        if (contains(text, s) && !(place && onPurpose(line.path, s, *place))) leaks.push_back(channel + " carries " + s);
    };
    scan("standard output", res.out, Place::Stdout);
    scan("standard error", res.err, std::nullopt);
    for (const auto& a : child->argv) scan("child argument", a, std::nullopt);
    for (const auto& e : child->env)
      scan("child environment", e, e.starts_with("ONDRIK_SESSION_TOKEN=") ? std::optional(Place::ChildEnv) : std::nullopt);
    for (auto [path, bytes] : filesBelow(scratch.path())) {
      // The configuration file holds the stored token by design.
      if (path == config) bytes = replaceAll(bytes, storedPiece, "");
      scan(path, bytes, Place::File);
    }

    std::vector<Request> got;
    if (server) got = server->takeRequests();
    if (server && got.empty() && !kLocalOnly.contains(line.path)) silent.push_back(line.path + ": " + res.err);
    for (const Request& r : got) {
      // The token travels in its header alone, secret material only in
      // request bodies, never in the address.
      scan("request address", r.path + "?" + r.rawQuery + " " + r.decodedPath, std::nullopt);
      if (contains(r.body, token)) leaks.push_back("request body carries the token");
      for (const auto& [k, v] : r.headers)
        if (k != "Authorization" && contains(v, token)) leaks.push_back("request header " + k + " carries the token");
      if (r.header("User-Agent") != userAgent)
        unnamed.push_back(line.path + ": " + r.method + " " + r.path + " User-Agent: " + r.header("User-Agent"));
    }
    EXPECT_EQ(leaks, std::vector<std::string>{}) << where << "\nstandard output:\n"
                                                 << res.out << "standard error:\n" << res.err;
  }
  // A line the derivation got wrong stops before the exchange and proves
  // nothing about the answers; every such line needs an override.
  std::string report;
  for (const auto& s : silent) report += "  " + s;
  EXPECT_TRUE(silent.empty()) << silent.size() << " of " << lines.size() << " commands sent nothing:\n" << report;
  EXPECT_EQ(unnamed, std::vector<std::string>{});
  // Well-formed answers take the commands down their paths of success, the
  // ssh client started included; the rest fail.
  if (c.kind == Kind::Good) {
    EXPECT_TRUE(childRan);
    EXPECT_GT(succeeded, lines.size() * 9 / 10);
  } else {
    EXPECT_FALSE(childRan);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, CanarySweep,
                         ::testing::Values(ServerCase{"good", Kind::Good}, ServerCase{"problem", Kind::EchoProblem},
                                           ServerCase{"page", Kind::EchoPage}, ServerCase{"refused", Kind::Refused}),
                         [](const auto& info) { return std::string(info.param.name); });

// Servers that send the request's credentials back: the error line masks the
// bearer token the run sent, and the answer to a request carrying secret
// material never has its body quoted.
TEST(CanaryEchoes, TheErrorLineNeverRepeatsWhatTheRunSent) {
  const std::string token = "kvs_echoed_AAAAAAAAAAAAAAAAAAAAAAAAAA_TOKEN";
  const std::string id(kSampleId);
  testkit::TempDir home("ondrik-canary-home");
  const std::string material = "c2VjcmV0LW1hdGVyaWFs";  // base64 of the secret bytes
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string method, path;
    std::function<Answer(const Request&)> answer;
    std::string err;
  } cases[] = {
      {"token in a problem detail", {"whoami"}, "GET", "/v1/auth/whoami", echoProblem,
       "ondrik: Unprocessable Entity (echo): Authorization: Bearer ***\n"},
      {"token in a page", {"whoami"}, "GET", "/v1/auth/whoami", echoPage,
       "ondrik: HTTP 502: <pre>Authorization: Bearer ***\\n</pre>\n"},
      {"stored token sent by logout", {"logout"}, "DELETE", "/v1/auth/tokens/00000000-0000-0000-0000-000000000000",
       echoProblem, "ondrik: Unprocessable Entity (echo): Authorization: Bearer ***\n"},
      {"rotated material", {"credential", "rotate", id, "--expected-version", "1", "--ttl-seconds", "1",
        "--material-base64", material, "--key-value", "k=v-secret"},
       "POST", "/v1/credentials/" + id + "/rotate", echoPage,
       "ondrik: HTTP 502: response body withheld (it may carry a secret)\n"},
      {"issued credential payload", {"cloud", "credential", "create", "--cloud-id", id, "--display-name", "n",
        "--payload-file", home.write("payload", "secret-payload"), "--key-value", "k=v-secret"},
       "POST", "/v1/clouds/" + id + "/cloud-credentials", echoPage,
       "ondrik: HTTP 502: response body withheld (it may carry a secret)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    api.always(c.method, c.path, c.answer);
    std::filesystem::create_directories(home.path() + "/ondrik");
    testkit::writeFile(home.path() + "/ondrik/config.json",
                       R"({"default":"p","profiles":{"p":{"name":"p","server":")" + api.url() + R"(","token":")" +
                           token + R"("}}})");
    auto res = testkit::runCli(api, c.args, {{"KORVANE_TOKEN", token}, {"XDG_CONFIG_HOME", home.path()}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + token);
  }
}

// A password in the server URL: the transport's own URL check, the request
// builder's and a server that quotes a URL back all show it as ***.
TEST(CanaryEchoes, APasswordInTheServerUrlNeverReachesTheErrorLine) {
  testkit::FakeControlPlane api;
  api.always("GET", "/v1/auth/whoami", [](const Request&) {
    return testkit::problem(422, R"({"title":"Unprocessable Entity","detail":"retry at https://admin:Hunter2Pw@alt.test/x"})");
  });
  const std::string port = api.url().substr(api.url().rfind(':') + 1);
  struct Case {
    std::string server;
    std::string err;
  } cases[] = {
      {"http://user:S3CRETPW@127.0.0.1:65536",
       "ondrik: whoami: get whoami: Get \"http://***@127.0.0.1:65536/v1/auth/whoami\": parse "
       "\"http://***@127.0.0.1:65536/v1/auth/whoami\": Port number was not a decimal number between 0 and "
       "65535\n"},
      {"http://user:S3CRETPW@127.0.0.1:99999/base/",
       "ondrik: whoami: get whoami: Get \"http://***@127.0.0.1:99999/base/v1/auth/whoami\": parse "
       "\"http://***@127.0.0.1:99999/base/v1/auth/whoami\": Port number was not a decimal number between 0 "
       "and 65535\n"},
      {"http://user:S3CRETPW@[::1", "ondrik: whoami: get whoami: parse \"http://***@[::1/\": missing ']' in host\n"},
      {"http://user:S3CRETPW@127.0.0.1:" + port,
       "ondrik: Unprocessable Entity: retry at https://***@alt.test/x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    auto res = testkit::runCli(api, {"--server", c.server, "whoami"}, {{"KORVANE_TOKEN", "kvs_url_password_case"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
}

// A password holding a URL's own delimiters, a blank or a quote, in a server
// URL that does not parse or in a proxy URL the transport refuses: masked
// whole wherever the line quotes the URL, libcurl's own words included.
TEST(CanaryEchoes, APasswordHoldingAnyByteIsMaskedWhole) {
  const std::string parse = "ondrik: whoami: get whoami: parse ";
  const std::string badPort = "ondrik: whoami: get whoami: Get \"http://***@127.0.0.1:99999/v1/auth/whoami\": parse "
                              "\"http://***@127.0.0.1:99999/v1/auth/whoami\": Port number was not a decimal number "
                              "between 0 and 65535\n";
  struct Case {
    std::string server;
    std::string proxy;  // HTTPS_PROXY
    std::string err;
  };
  std::vector<Case> cases = {
      {"http://u:S3C/RETPW@127.0.0.1:1", "", parse + "\"http://***@127.0.0.1:1/\": invalid port after host\n"},
      {"http://u:S3C?RETPW@127.0.0.1:1", "", parse + "\"http://***@127.0.0.1:1/\": invalid port after host\n"},
      // The builder quotes the text before the fragment, which holds part of the password.
      {"http://u:S3C#RETPW@127.0.0.1:1", "", parse + "\"http://***\": invalid port after host\n"},
      {"http://u:S3C RETPW@127.0.0.1:1", "", parse + "\"http://***@127.0.0.1:1/\": net/url: invalid userinfo\n"},
      {"http://u:S3C\"RETPW@127.0.0.1:1", "", parse + "\"http://***@127.0.0.1:1/\": net/url: invalid userinfo\n"},
      {"http://u:S3C@RETPW@127.0.0.1:99999", "", badPort},
      {"http://u:S3C:RETPW@127.0.0.1:99999", "", badPort},
      {"http://u:S3C%40RETPW@127.0.0.1:99999", "", badPort},
      {"http://u:S3C/RETPW@[::1]:1", "", parse + "\"http://***@[::1]:1/\": invalid port after host\n"},
      {"http://u:S3C/RETPW@[::1", "", parse + "\"http://***@[::1/\": invalid port after host\n"},
  };
  const std::string refused = "ondrik: whoami: get whoami: Get \"https://korvane.test/v1/auth/whoami\": HTTPS_PROXY ";
  const std::string notAPort = "Port number was not a decimal number between 0 and 65535\n";
  for (auto [password, why] : {std::pair{"PRO XYPW", std::string("Bad password\n")}, {"PRO/XYPW", notAPort},
                               {"PRO?XYPW", notAPort}, {"PRO#XYPW", notAPort},
                               {"PRO@XYPW", std::string("Bad hostname\n")}}) {
    cases.push_back({"https://korvane.test", std::string("http://pu:") + password + "@127.0.0.1:1",
                     refused + "\"http://***@127.0.0.1:1\": " + why});
  }
  cases.push_back(
      {"https://korvane.test", "pu:PRO XYPW@127.0.0.1:1", refused + "\"http://***@127.0.0.1:1\": Bad password\n"});
  cases.push_back(
      {"https://korvane.test", "http://pu:PRO/XYPW@[::1]:1", refused + "\"http://***@[::1]:1\": " + notAPort});
  cases.push_back(
      {"https://korvane.test", "http://pu:PROXYPW@[::1", refused + "\"http://***@[::1\": Bad IPv6 address\n"});
  cases.push_back({"https://korvane.test", "http://pu:PROXYPW@127.0.0.1:99999",
                   refused + "\"http://***@127.0.0.1:99999\": " + notAPort});
  // Credentials that decode to a control byte: the library would drop the
  // proxy and go direct.
  for (const char* password : {"PRO%00XYPW", "PRO%0AXYPW", "PRO%0DXYPW"}) {
    cases.push_back({"https://korvane.test", std::string("http://pu:") + password + "@127.0.0.1:1",
                     refused + "\"http://***@127.0.0.1:1\": the password decodes to a control character\n"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.proxy);
    testkit::RunResult res;
    {
      // The transport takes its proxy from the process's environment.
      std::optional<testkit::WithProcessEnv> proxy;
      if (!c.proxy.empty()) proxy.emplace("HTTPS_PROXY", c.proxy);
      res = testkit::runCli({"--server", c.server, "whoami"}, {{"KORVANE_TOKEN", "kvs_url_password_case"}});
    }
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
}

// A server URL mistyped so that no URL parser finds its user part: the
// line quotes the URL as the run was given it, its password masked, from
// every command that takes the server URL (signing in and the support
// bundle too).
TEST(CanaryEchoes, AMistypedServerUrlNeverShowsItsPassword) {
  testkit::TempDir dir("ondrik-canary-typo");
  const std::vector<std::string> login{"login", "--domain-id", std::string(kSampleId), "--idp-binding-id",
                                       std::string(kSampleId)};
  const std::vector<std::string> bundle{"support", "bundle", "--output", dir.path() + "/b.tgz"};
  struct Case {
    std::string server;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string whoamiErr = "ondrik: whoami: get whoami: Get \"@URL@/v1/auth/whoami\": @WHY@\n";
  const std::string loginErr = "ondrik: login: post device-code: Post \"@URL@/v1/auth/device-code\": @WHY@\n";
  const std::string bundleErr = "ondrik: support bundle: server-version.json: call: Get \"@URL@/v1/version\": @WHY@\n";
  const std::string noHost = "http: no Host in request URL";
  std::vector<Case> cases;
  for (const auto& [server, shown, why] :
       {std::tuple{"http:/alice:TypoPassw0rd@127.0.0.1:1", "http:///***@127.0.0.1:1", noHost},
        std::tuple{"http:///alice:TypoPassw0rd@127.0.0.1:1", "http:///***@127.0.0.1:1", noHost},
        std::tuple{"//alice:TypoPassw0rd@127.0.0.1:1", "//***@127.0.0.1:1",
                   std::string("unsupported protocol scheme \"\"")}}) {
    for (const auto& [args, err] : {std::pair{std::vector<std::string>{"whoami"}, whoamiErr}, std::pair{login, loginErr},
                                    std::pair{bundle, bundleErr}}) {
      cases.push_back({server, args, replaceAll(replaceAll(err, "@URL@", shown), "@WHY@", why)});
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + " " + c.args[0]);
    std::vector<std::string> args{"--server", c.server};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = testkit::runCli(args, {{"KORVANE_TOKEN", "kvs_typo_case_0123456789"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
  }
}

// The server URL's parser quotes nothing of the user part in its reason,
// wherever the URL came from: KORVANE_URL, --server or a profile; a password
// of nearly a megabyte (the most a configuration file holds) makes no longer
// a line.
TEST(CanaryEchoes, TheParsersReasonQuotesNoPasswordFromAnySource) {
  const std::string whoamiParse = "ondrik: whoami: get whoami: parse ";
  const struct {
    std::string server;
    std::string err;
  } urls[] = {
      {"https://alice:Summer2024#@korvane.example.com",
       whoamiParse + "\"https://***\": invalid port after host\n"},
      {"https://alice:Summer2024/x@korvane.example.com",
       whoamiParse + "\"https://***@korvane.example.com/\": invalid port after host\n"},
      {"https://alice:pa%zzword@korvane.example.com",
       whoamiParse + "\"https://***@korvane.example.com/\": invalid URL escape\n"},
      {"https://alice:" + std::string((1 << 20) - 4096, 'S') + "#@korvane.example.com",
       whoamiParse + "\"https://***\": invalid port after host\n"},
  };
  testkit::TempDir home("ondrik-canary-reason");
  std::filesystem::create_directories(home.path() + "/ondrik");
  for (const auto& u : urls) {
    SCOPED_TRACE(u.server.substr(0, 64));
    testkit::writeFile(home.path() + "/ondrik/config.json",
                       R"({"default":"p","profiles":{"p":{"name":"p","server":")" + u.server +
                           R"(","token":"kvs_reason_case"}}})");
    const std::map<std::string, std::string> profile{{"XDG_CONFIG_HOME", home.path()},
                                                     {"KORVANE_URL", testkit::kUnset}};
    const testkit::RunResult runs[] = {
        testkit::runCli({"whoami"}, {{"KORVANE_URL", u.server}, {"KORVANE_TOKEN", "kvs_reason_case"}}),
        testkit::runCli({"--server", u.server, "whoami"}, {{"KORVANE_TOKEN", "kvs_reason_case"}}),
        testkit::runCli({"whoami"}, profile),
    };
    for (const auto& res : runs) {
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.err, u.err);
      EXPECT_EQ(res.out, "");
    }
  }
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(sep)) + p;
  return out;
}

// A server that rejects the value it was sent and quotes it: in the
// problem's title and detail, as sent and in the base64 form a byte member
// travels in, or by repeating the whole request body (where a text member
// stands JSON-escaped). Every secret of the request is masked as the bearer
// token is; a page that is no problem document is withheld whole.
TEST(CanaryEchoes, SecretsARequestCarriedAreMaskedWhereAServerQuotesThem) {
  const std::string id(kSampleId);
  testkit::TempDir dir("ondrik-canary-sent");
  // JSON-escaped in the body: "\"", "\u003c", "\u003e".
  const std::string idpRef = "idp-ref \"<quoted>\" 0123456789";
  const std::string idpRefFile = dir.write("ref", idpRef + "\n");
  const std::string atSecret = "svc-secret-from-a-file-0123";
  const std::string atSecretFile = dir.write("svc", atSecret);
  // A line break: the error line shows it escaped.
  const std::string payload = "line one\nsecret-payload-0123456789";
  const std::string material = "rotated-material-0123456789";
  const std::string materialFile = dir.write("material", material);
  const std::string b64 = codec::encodeBase64(material);
  auto base64 = [](std::string_view raw) { return codec::encodeBase64(raw); };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    std::vector<std::string> quoted;  // what the server quotes, each standing for one secret
  };
  const Case cases[] = {
      {"IdP client secret reference",
       {"domain-idp", "create", "--domain-id", id, "--client-id", "c", "--issuer", "https://i.invalid",
        "--discovery-url", "https://d.invalid", "--jit-policy", "allow", "--client-secret", "@" + idpRefFile},
       "/v1/admin/idp", {idpRef}},
      {"service client secret",
       {"identity-tokens", "issue-service", "--client-id", "svc", "--grant-type", "client_credentials",
        "--client-secret", "svc-literal-secret-0123"},
       "/v1/auth/service/token", {"svc-literal-secret-0123"}},
      {"service client secret from a file",
       {"identity-tokens", "issue-service", "--client-id", "svc", "--grant-type", "client_credentials",
        "--client-secret", "@" + atSecretFile},
       "/v1/auth/service/token", {atSecret}},
      {"service client assertion",
       {"identity-tokens", "issue-service", "--client-id", "svc", "--grant-type",
        "urn:ietf:params:oauth:grant-type:jwt-bearer", "--client-assertion", "eyJhbGciOi.assertion.sig"},
       "/v1/auth/service/token", {"eyJhbGciOi.assertion.sig"}},
      {"cloud credential payload and key-value values",
       {"cloud", "credential", "create", "--cloud-id", id, "--display-name", "n", "--payload-file",
        dir.write("payload", payload), "--key-value", "region=kv-secret-one", "--key-value", "k2=kv2"},
       "/v1/clouds/" + id + "/cloud-credentials", {payload, base64(payload), "kv-secret-one", "kv2"}},
      {"rotation material from base64",
       {"credential", "rotate", id, "--expected-version", "1", "--ttl-seconds", "1", "--material-base64", b64,
        "--key-value", "k=rotated-kv"},
       "/v1/credentials/" + id + "/rotate", {b64, material, "rotated-kv"}},
      {"rotation material from a file",
       {"credential", "rotate", id, "--expected-version", "1", "--ttl-seconds", "1", "--material-file", materialFile},
       "/v1/credentials/" + id + "/rotate", {material, b64}},
  };
  const std::string withheld = "ondrik: HTTP 502: response body withheld (it may carry a secret)\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> masks(c.quoted.size(), "***");
    struct Server {
      const char* name;
      std::function<Answer(const Request&)> answer;
      std::string err;  // "" when the line is checked for the secrets alone
    } servers[] = {
        {"quoted values",
         [&c](const Request&) {
           return testkit::problem(422, testkit::jsonObject({{"title", "Rejected " + c.quoted[0]},
                                                             {"code", "bad_value"},
                                                             {"detail", joined(c.quoted, " | ")}}));
         },
         "ondrik: Rejected *** (bad_value): " + joined(masks, " | ") + "\n"},
        {"the body repeated",
         [](const Request& r) {
           return testkit::problem(
               422, testkit::jsonObject({{"title", "Unprocessable Entity"}, {"detail", "cannot accept " + r.body}}));
         },
         ""},
        {"a page repeating the body",
         [](const Request& r) { return testkit::raw(502, "text/html", "<pre>" + r.body + "</pre>"); }, withheld},
    };
    for (const auto& server : servers) {
      SCOPED_TRACE(server.name);
      testkit::FakeControlPlane api;
      api.always("POST", c.path, server.answer);
      auto res = testkit::runCli(api, c.args, {{"KORVANE_TOKEN", "kvs_sent_AAAAAAAAAAAAAAAAAAAAAAAAAA_TOKEN"}});
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, "");
      ASSERT_EQ(api.requests().size(), 1u) << res.err;
      if (!server.err.empty()) {
        EXPECT_EQ(res.err, server.err);
      }
      EXPECT_TRUE(res.err.starts_with("ondrik: ")) << res.err;
      EXPECT_TRUE(contains(res.err, "***") || res.err == withheld) << res.err;
      for (const std::string& q : c.quoted) EXPECT_FALSE(contains(res.err, q)) << res.err;
      // The forms the body and the line give the secrets.
      for (std::string_view form : {"\\u003cquoted\\u003e", "line one\\n", "secret-payload", "rotated-material"})
        EXPECT_FALSE(contains(res.err, form)) << res.err;
    }
  }
}

}  // namespace
}  // namespace ondrik::canary
