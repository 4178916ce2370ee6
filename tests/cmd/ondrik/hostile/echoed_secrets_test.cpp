// Credentials the run holds (the bearer token, the user part of a proxy's or
// the server's URL), as a server, a proxy or a page echoes them back: the
// run's error line masks them in every form they can come back in, and it
// masks the whole text before anything cuts it or masks URLs in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "internal/platform/codec/values.h"
#include "tests/cmd/ondrik/internal/support/readback/readback.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/process_env.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;

// Given percent-encoded in the URLs; long enough to be masked wherever it
// stands, and "pu:" with it takes base64 padding.
const std::string kEchoedPassword = "Pr\"oxy/Secret#2024?";
const std::string kEchoedPasswordInUrl = "Pr%22oxy%2FSecret%232024%3F";

// How an echoing page gives the credentials back.
struct EchoCase {
  const char* name;
  std::string body;
  std::string shown;  // what the error line shows of it
};

const EchoCase kEchoCases[] = {
    {"the Basic form", "got Basic " + codec::encodeBase64("pu:" + kEchoedPassword), "got Basic ***"},
    {"the password as sent", "password " + kEchoedPassword, "password ***"},
    {"percent-encoded", "pw=" + kEchoedPasswordInUrl + ";", "pw=***;"},
    {"percent-encoded in lower case", "pw=Pr%22oxy%2fSecret%232024%3f;", "pw=***;"},
    {"JSON-escaped", R"({"pw":"Pr\"oxy/Secret#2024?"})", R"({"pw":"***"})"},
    {"HTML-escaped", "<p>pw Pr&quot;oxy/Secret#2024?</p>", "<p>pw ***</p>"},
    {"base64 without padding",
     [] {
       const std::string padded = codec::encodeBase64("pu:" + kEchoedPassword);
       return "b=" + padded.substr(0, padded.find('=')) + ".";
     }(),
     "b=***."},
};

TEST(EchoedSecrets, AProxysCredentialsAreMaskedInEveryForm) {
  for (const auto& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    // The fake stands in for a proxy whose error page quotes the request.
    FakeControlPlane proxy;
    proxy.otherwise([&c](const testkit::Request&) { return testkit::raw(407, "text/html", c.body); });
    const std::string proxyUrl = "http://pu:" + kEchoedPasswordInUrl + "@127.0.0.1:" + std::to_string(proxy.port());
    testkit::RunResult res;
    {
      // The transport takes its proxy from the process's environment.
      testkit::WithProcessEnv process("HTTP_PROXY", proxyUrl);
      res = testkit::runCli(proxy, {"whoami"}, {{"KORVANE_URL", "http://korvane.test"}, {"KORVANE_TOKEN", "kvs_echo_token"}});
    }
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 407: " + c.shown + "\n");
    const auto reqs = proxy.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "http://korvane.test/v1/auth/whoami");
    EXPECT_EQ(reqs[0].header("Proxy-Authorization"), "Basic " + codec::encodeBase64("pu:" + kEchoedPassword));
  }
}

// Signing in sends no credential at all, the server URL's user part
// included; a server that quotes the user's password anyway (it may know
// it) has it masked as one the run sent.
TEST(EchoedSecrets, TheServerUrlsCredentialsAreNeverSentAndMaskedInEveryForm) {
  for (const auto& c : kEchoCases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.always("POST", "/v1/auth/device-code",
               [&c](const testkit::Request&) { return testkit::raw(502, "text/plain", c.body); });
    const std::string hostPort = api.url().substr(api.url().find("://") + 3);
    auto res = testkit::runCli(api, {"--server", "http://pu:" + kEchoedPasswordInUrl + "@" + hostPort, "login", "--domain-id",
                                "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "--idp-binding-id",
                                "00112233-4455-6677-8899-aabbccddeeff"},
                               {{"KORVANE_TOKEN", testkit::kUnset}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 502: " + c.shown + "\n");
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].hasHeader("Authorization")) << reqs[0].header("Authorization");
  }
}

// The bearer token as a server gives it back re-encoded.
TEST(EchoedSecrets, TheBearerTokenIsMaskedInEveryForm) {
  // Its base64 holds a "+" and padding.
  const std::string token = "tok/en+with=chars&p@ss-01234567~~?";
  const std::string b64 = codec::encodeBase64(token);
  std::string url64 = b64;
  for (char& ch : url64) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  const struct {
    const char* name;
    std::string echo;
  } cases[] = {
      {"base64", b64},
      {"base64url without padding", url64.substr(0, url64.find('='))},
      {"percent-encoded in lower case", "tok%2fen%2bwith%3dchars%26p%40ss-01234567~~%3f"},
      {"HTML-escaped", "tok/en+with=chars&amp;p@ss-01234567~~?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.always("GET", "/v1/auth/whoami",
               [&c](const testkit::Request&) { return testkit::raw(502, "text/html", "seen [" + c.echo + "]"); });
    auto res = testkit::runCli(api, {"whoami"}, {{"KORVANE_TOKEN", token}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 502: seen [***]\n");
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + token);
  }
}

// A body quoted in part (the first 256 bytes of a page) is masked whole
// before it is cut, and the cut never ends in the start of a secret: the
// error line of a command and the failed member of a support bundle alike.
TEST(EchoedSecrets, ACutQuoteKeepsNoPartOfASecret) {
  // 46 bytes, at byte 211 of the body: a cut at 256 bytes falls inside it.
  const std::string token = "Sx9fAbCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdef";
  const std::string head = "upstream said: " + std::string(195, 'x') + " ";
  testkit::TempDir dir("ondrik-echo-cut");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    std::string body;
    std::string err;
  } cases[] = {
      {"a page echoing the token", {"whoami"}, "/v1/auth/whoami", head + token + " and then some more text",
       "ondrik: HTTP 502: " + head + "*** and then some more text\n"},
      {"a page echoing the start of the token", {"whoami"}, "/v1/auth/whoami",
       head + token.substr(0, 45) + std::string(40, '.'), "ondrik: HTTP 502: " + head + "\n"},
      {"a bundle's member", {"support", "bundle", "--output", dir.path() + "/b.tgz"}, "/v1/version",
       head + token + std::string(40, '.'),
       "ondrik: support bundle: server-version.json: HTTP 502: " + head + "***" + std::string(40, '.') + "\n"},
      {"a bundle's member echoing the start of the token",
       {"support", "bundle", "--output", dir.path() + "/b.tgz"}, "/v1/version",
       head + token.substr(0, 45) + std::string(40, '.'),
       "ondrik: support bundle: server-version.json: HTTP 502: " + head + "\u2026\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.always("GET", c.path, [&c](const testkit::Request&) { return testkit::raw(502, "text/plain", c.body); });
    auto res = testkit::runCli(api, c.args, {{"KORVANE_TOKEN", token}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err);
    ASSERT_EQ(api.requests().size(), 1u);
  }
}

// A server that quotes the server URL decoded: its password holds "@" and
// "/", which end a URL's user part early; the password is masked before the
// line's URLs are, so that no piece of it is left beside the mask.
TEST(EchoedSecrets, AServerQuotingTheUrlDecodedShowsNoPieceOfThePassword) {
  FakeControlPlane api;
  api.always("GET", "/v1/auth/whoami", [](const testkit::Request&) {
    return testkit::problem(422, R"({"title":"Unprocessable Entity","detail":"retry at )"
                                 R"(http://alice:p@ss/w:rd-LONGENOUGH@127.0.0.1/ or http://alice:p@ss/w:rd-LONGENOUGH@x/"})");
  });
  const std::string hostPort = api.url().substr(api.url().find("://") + 3);
  auto res = testkit::runCli(api, {"--server", "http://alice:p%40ss%2Fw%3Ard-LONGENOUGH@" + hostPort, "whoami"},
                             {{"KORVANE_TOKEN", "kvs_url_echo_case"}});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "ondrik: Unprocessable Entity: retry at http://***@127.0.0.1/ or http://***@x/\n");
}

// A URL's user part is a credential with or without a password (a token as
// the user name): no line shows it, neither where the tool quotes the URL
// nor where a server echoes the name; a name of three bytes or less is
// masked only as a word of its own.
TEST(EchoedSecrets, AServerUrlsUserNameAloneIsACredential) {
  auto res = testkit::runCli({"whoami"}, {{"KORVANE_URL", "http://SoLeUsEr-77@127.0.0.1:1"},
                                          {"KORVANE_TOKEN", "kvs_user_name_case"}});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err,
            "ondrik: whoami: get whoami: Get \"http://***@127.0.0.1:1/v1/auth/whoami\": dial tcp 127.0.0.1:1: connect: "
            "connection refused\n");

  const struct {
    const char* user;
    std::string shown;
  } cases[] = {
      {"SoLeUsEr-77", "hello ***, at http://***@x/ as ***. (SoLeUsEr-77x)"},
      {"bob", "hello ***, at http://***@x/ as ***. (bobx)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const std::string user = c.user;
    FakeControlPlane api;
    api.always("GET", "/v1/auth/whoami", [&](const testkit::Request&) {
      return testkit::raw(502, "text/plain", "hello " + user + ", at http://" + user + "@x/ as " + user + ". (" +
                                                 user + "x)");
    });
    const std::string hostPort = api.url().substr(api.url().find("://") + 3);
    res = testkit::runCli(api, {"whoami"}, {{"KORVANE_URL", "http://" + user + "@" + hostPort},
                                             {"KORVANE_TOKEN", "kvs_user_name_case"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: HTTP 502: " + c.shown + "\n");
  }

  // The support bundle's profile shows the server's user part as the line does.
  FakeControlPlane api;
  for (const char* path : {"/v1/version", "/v1/health", "/v1/openapi.json"}) api.on("GET", path, testkit::json(200, "{}"));
  api.on("GET", "/v1/auth/whoami", testkit::json(200, R"({"subject":"SoLeUsEr-77"})"));
  const std::string hostPort = api.url().substr(api.url().find("://") + 3);
  testkit::TempDir dir("ondrik-echo-user");
  res = testkit::runCli(api, {"support", "bundle", "--output", dir.path() + "/b.tgz"},
                        {{"KORVANE_URL", "http://SoLeUsEr-77@" + hostPort}, {"KORVANE_TOKEN", "kvs_user_name_case"}});
  ASSERT_EQ(res.status, 0) << res.err;
  const auto b = support::testing::readWithPython(dir.path() + "/b.tgz");
  EXPECT_EQ(b.find("config-redacted.json")->content,
            "{\n  \"name\": \"default\",\n  \"server\": \"http://***@" + hostPort + "\",\n  \"token\": \"***\"\n}\n");
  EXPECT_EQ(b.find("whoami.json")->content, R"({"subject":"***"})");
}

// A problem detail that quotes the request's Authorization header in base64
// (the header, or its value, encoded as one text): the characters that hold
// only the token's bits are masked, whichever alignment the token has in the
// encoded bytes and in either alphabet.
TEST(EchoedSecrets, ABase64EchoOfTheAuthorizationHeaderIsMasked) {
  const std::string token = "tok/en+with=chars&p@ss-01234567~~?";
  const struct {
    const char* name;
    std::string echo;  // base64 of the text named
    std::string shown;
  } cases[] = {
      {"\"Bearer \" + token", "QmVhcmVyIHRvay9lbit3aXRoPWNoYXJzJnBAc3MtMDEyMzQ1Njd+fj8=", "QmVhcmVyIH***8="},
      {"the header line, url-safe",  // "Authorization: Bearer " + token + "\r\n"
       "QXV0aG9yaXphdGlvbjogQmVhcmVyIHRvay9lbit3aXRoPWNoYXJzJnBAc3MtMDEyMzQ1Njd-fj8NCg==",
       "QXV0aG9yaXphdGlvbjogQmVhcmVyIH***8NCg=="},
      {"\"x-echo: \" + token", "eC1lY2hvOiB0b2svZW4rd2l0aD1jaGFycyZwQHNzLTAxMjM0NTY3fn4/", "eC1lY2hvOiB***"},
      {"token + \"\\n\", url-safe", "dG9rL2VuK3dpdGg9Y2hhcnMmcEBzcy0wMTIzNDU2N35-Pwo=", "***o="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.always("GET", "/v1/auth/whoami", [&c](const testkit::Request&) {
      return testkit::problem(400, R"({"title":"Bad Request","detail":"unexpected header )" + c.echo + R"("})");
    });
    auto res = testkit::runCli(api, {"whoami"}, {{"KORVANE_TOKEN", token}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: Bad Request: unexpected header " + c.shown + "\n");
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + token);
  }
}


// `text` with each `secret` in it written as the mask writes it.
std::string maskedIn(std::string text, const std::string& secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
    text.replace(at, secret.size(), "***");
  return text;
}

testkit::Answer redirectTo(int code, std::string location) {
  testkit::Answer a = testkit::empty(code);
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

// A URL the transport quotes (a Location it refuses or stops at, one that
// is no URL, the server's URL or a proxy's it cannot use) may hold the token
// anywhere: it is masked whole before the line's 256 bytes are cut from it,
// so no start of the token is left where the cut falls, ten bytes into it.
TEST(EchoedSecrets, ATransportsQuoteOfAUrlKeepsNoPartOfTheToken) {
  const std::string token = "TOKabcdefghijklmnop123";
  auto reaching = [&](const std::string& head) { return head + std::string(246 - head.size(), 'a') + token; };
  const std::vector<std::string> create = {"domain", "create", "--slug", "s", "--display-name", "d",
                                           "--mesh-cidr", "10.0.0.0/16"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    int code;
    std::function<std::string(const std::string& api)> location;
    std::function<std::string(const std::string& api, const std::string& location)> err;
  };
  const Case redirects[] = {
      {"a body refused to another origin", create, "/v1/domains", 307,
       [&](const std::string&) { return reaching("http://localhost:1/"); },
       [&](const std::string&, const std::string& loc) {
         return "ondrik: domain create: post: Post \"" + maskedIn(loc, token) +
                "\": refusing to send the request body to another origin on a 307 redirect\n";
       }},
      {"the last of too many", {"whoami"}, "/v1/auth/whoami", 302,
       [&](const std::string& api) { return reaching(api + "/v1/auth/whoami?"); },
       [&](const std::string&, const std::string& loc) {
         return "ondrik: whoami: get whoami: Get \"" + maskedIn(loc, token) + "\": stopped after 10 redirects\n";
       }},
      {"a Location that is no URL", {"whoami"}, "/v1/auth/whoami", 302,
       [&](const std::string&) { return reaching("http://["); },
       [&](const std::string& api, const std::string& loc) {
         return "ondrik: whoami: get whoami: Get \"" + api + "/v1/auth/whoami\": failed to parse Location header \"" +
                maskedIn(loc, token) + "\": Bad IPv6 address\n";
       }},
  };
  for (const auto& c : redirects) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    const std::string location = c.location(api.url());
    api.always(c.args[0] == "whoami" ? "GET" : "POST", c.path,
               [&](const testkit::Request&) { return redirectTo(c.code, location); });
    auto res = testkit::runCli(api, c.args, {{"KORVANE_TOKEN", token}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err(api.url(), location));
  }

  const std::string server = reaching("http://[::1/");
  auto res = testkit::runCli({"--server", server, "whoami"}, {{"KORVANE_TOKEN", token}});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  // The client ends the server's URL in "/" before it resolves a path.
  EXPECT_EQ(res.err,
            "ondrik: whoami: get whoami: parse \"" + maskedIn(server + "/", token) + "\": missing ']' in host\n");

  const std::string proxy = reaching("ftp://proxy.test/");
  {
    testkit::WithProcessEnv process("HTTP_PROXY", proxy);
    res = testkit::runCli({"whoami"}, {{"KORVANE_URL", "http://korvane.test"}, {"KORVANE_TOKEN", token}});
  }
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "ondrik: whoami: get whoami: Get \"http://korvane.test/v1/auth/whoami\": HTTP_PROXY \"" +
                         maskedIn(proxy, token) + "\": unsupported proxy scheme \"ftp\"\n");
}

// However a server, a proxy or a page escapes the token (every byte
// percent-encoded, hexadecimal digits in either case, the bytes an encoder
// keeps escaped too, "\u" escapes outside a JSON string, HTML references,
// broken across lines), the mask reads through it: in the error line and in
// each member of a support bundle, where a JSON answer stays valid JSON.
TEST(EchoedSecrets, ATokenIsMaskedHoweverItIsEscaped) {
  const std::string token = "tok/en+with=chars-TOKabcdefgh";
  const struct {
    const char* name;
    std::string echo;
  } cases[] = {
      {"every byte percent-encoded",
       "%74%6F%6B%2F%65%6E%2B%77%69%74%68%3D%63%68%61%72%73%2D%54%4F%4B%61%62%63%64%65%66%67%68"},
      {"mixed-case hexadecimal digits", "tok%2Fen%2bwith%3Dchars%2d%54%4F%4b%61bcdefgh"},
      {"lower-case escapes of bytes an encoder keeps", "tok%2fen%2bwith%3dchars%2dTOK%61bcdefgh"},
      {"\\u escapes outside a JSON string", R"(\u0074ok\/en+with=chars-\u0054\u004FKabcdefgh)"},
      {"HTML references", "tok&sol;en&#43;with&#x3d;chars-TOKabcdefgh"},
      {"broken by a line feed", "tok/en+with=chars-TOKabcd\nefgh"},
  };
  // The JSON literal of a text, without its quotes.
  auto literal = [](std::string_view text) {
    std::string out;
    for (const char ch : text) out += ch == '\\' ? std::string("\\\\") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
  };
  testkit::TempDir dir("ondrik-echo-escaped");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = "***";
    {
      FakeControlPlane api;
      api.always("GET", "/v1/auth/whoami",
                 [&c](const testkit::Request&) { return testkit::raw(502, "text/plain", "seen [" + c.echo + "]"); });
      auto res = testkit::runCli(api, {"whoami"}, {{"KORVANE_TOKEN", token}});
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.err, "ondrik: HTTP 502: seen [***]\n");
    }
    // Two answers are JSON documents holding the echo in a text, two are
    // texts holding it as it came.
    auto version = [&](const std::string& e) { return R"({"version":"2.7.1","echo":")" + literal(e) + "\"}"; };
    auto whoami = [&](const std::string& e) { return R"({"subject":"alice","seen":["x )" + literal(e) + "\"]}"; };
    auto health = [](const std::string& e) { return "status: ok " + e + "\n"; };
    auto openapi = [](const std::string& e) { return "openapi: 3.0.3\ninfo:\n  title: " + e + "\n"; };
    FakeControlPlane api;
    api.on("GET", "/v1/version", testkit::json(200, version(c.echo)));
    api.on("GET", "/v1/health", testkit::raw(200, "text/plain", health(c.echo)));
    api.on("GET", "/v1/openapi.json", testkit::raw(200, "application/yaml", openapi(c.echo)));
    api.on("GET", "/v1/auth/whoami", testkit::json(200, whoami(c.echo)));
    const std::string out = dir.path() + "/bundle.tar.gz";
    std::remove(out.c_str());
    auto res = testkit::runCli(api, {"support", "bundle", "--output", out}, {{"KORVANE_TOKEN", token}});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    const auto b = support::testing::readWithPython(out);
    auto content = [&](std::string_view n) { return b.find(n)->content; };
    EXPECT_EQ(content("server-version.json"), version(shown));
    EXPECT_EQ(content("health.json"), health(shown));
    EXPECT_EQ(content("openapi.json"), openapi(shown));
    EXPECT_EQ(content("whoami.json"), whoami(shown));
  }
}

// A token of one to three bytes is masked only where it stands as a word of
// its own, never as a piece of the server's address or of a path.
TEST(EchoedSecrets, AShortTokenLeavesAddressesAndPathsAlone) {
  for (const char* token : {"1", "v1"}) {
    SCOPED_TRACE(token);
    auto res = testkit::runCli({"--server", "http://127.0.0.1:1", "whoami"}, {{"KORVANE_TOKEN", token}});
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err,
              "ondrik: whoami: get whoami: Get \"http://127.0.0.1:1/v1/auth/whoami\": dial tcp 127.0.0.1:1: connect: "
              "connection refused\n");
  }
}

// A URL whose authority parses has its own user part, or none: an "@" in its
// path ends no password, and the host and port stay in the line.
TEST(EchoedSecrets, AnAtInTheServerUrlsPathIsNoUserPart) {
  auto res = testkit::runCli({"--server", "http://127.0.0.1:1/a@b", "whoami"}, {{"KORVANE_TOKEN", "kvs_path_at_case"}});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err,
            "ondrik: whoami: get whoami: Get \"http://127.0.0.1:1/a@b/v1/auth/whoami\": dial tcp 127.0.0.1:1: connect: "
            "connection refused\n");
}

}  // namespace
}  // namespace ondrik
