/*
 * Runs login, and in the last test logout too, against a fake control plane and checks the exit
 * status, the output, the requests sent and the saved configuration. A test first queues the
 * server's answers and writes any existing configuration, then runs the command, then reads back
 * what it left. Answers queued for one path are used in order, so they script the polls of the
 * device-code sign-in. Most tests go through LoginRun, whose fake clock records the pauses between
 * polls; the table of flag problems takes its environment from loginOptions instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/seams.h"

namespace ondrik {
namespace {

using sessiontest::ConfigHome;
using sessiontest::FakeClock;
using sessiontest::runWithClock;
using std::chrono::seconds;

// Both IDs are in canonical form, because request bodies are compared with them character by
// character.
constexpr const char* kDomain = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
constexpr const char* kBinding = "00112233-4455-6677-8899-aabbccddeeff";
// The session ID inside this token is the one the logout rows of the last test expect in the
// DELETE path, so the two must change together.
const std::string kIssued = sessiontest::sessionToken("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

// `extra` supplies the last members of the object and follows a comma, so it must not be empty. It
// replaces both defaults at once: passing only "interval":1 leaves the answer with no expires_in.
std::string deviceCode(const std::string& extra = R"("expires_in":600,"interval":2)") {
  return R"({"device_code":"dc-1","user_code":"WDJB-MJHT","verification_uri":"/device",)"
         R"("verification_uri_complete":"/device?user_code=WDJB-MJHT",)" +
         extra + "}";
}

// The token is pasted in without JSON escaping, so it must hold no quote or backslash.
std::string tokenBody(const std::string& token) {
  return R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":3600,"scope":"cli"})";
}

// Keeps the configuration home and the clock of one run together, so that a test can write a
// configuration before run() and read the file and the recorded sleeps after it.
struct LoginRun {
  ConfigHome home;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  testkit::RunResult run(testkit::FakeControlPlane& api, std::vector<std::string> args,
                         std::map<std::string, std::string> extraEnv = {}) {
    // Later settings win: the home's variables, then the fake's URL, then extraEnv. A test can
    // therefore point KORVANE_URL at the same fake with a user part added.
    auto env = home.env();
    env["KORVANE_URL"] = api.url();
    for (auto& [k, v] : extraEnv) {
      // kUnset takes the variable out of the map, whereas loginOptions passes the marker on as the
      // value.
      if (v == testkit::kUnset) env.erase(k);
      else env[k] = v;
    }
    return runWithClock(std::move(args), std::move(env), clock);
  }
};

// As LoginRun, for a table row: the row's own fake as the server, `home`
// for configuration, no token or search path (login's clock is the
// caller's WithLoginClock).
testkit::RunOptions loginOptions(const ConfigHome& home, std::map<std::string, std::string> extraEnv = {}) {
  testkit::RunOptions opts;
  opts.env = home.env();
  opts.env["KORVANE_TOKEN"] = testkit::kUnset;
  opts.env["PATH"] = testkit::kUnset;
  // Applied last so that a row can override what is set above; the "no server" row unsets
  // KORVANE_URL this way.
  for (auto& [k, v] : extraEnv) opts.env[k] = std::move(v);
  return opts;
}

// The extra flags land after the subcommand. Tests that put --output before "login" write out the
// whole command line instead.
std::vector<std::string> loginArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"login", "--domain-id", kDomain, "--idp-binding-id", kBinding};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

TEST(Login, WaitsThroughPendingAndSlowDownThenSavesTheProfile) {
  testkit::FakeControlPlane api;
  api.on("POST", "/v1/auth/device-code", testkit::json(200, deviceCode()));
  // These three answers are the script for three polls, and their order decides the pauses
  // expected below.
  api.on("POST", "/v1/auth/device-token", testkit::problem(400, R"({"code":"authorization_pending"})"));
  api.on("POST", "/v1/auth/device-token", testkit::problem(400, R"({"code":"slow_down","detail":"easy"})"));
  api.on("POST", "/v1/auth/device-token", testkit::json(200, tokenBody(kIssued)));
  LoginRun r;
  // Flags in another accepted UUID form reach the wire canonical.
  auto res = r.run(api, {"--output", "json", "login", "--domain-id", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
                         "--idp-binding-id", "00112233445566778899AABBCCDDEEFF"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  // The prompt and the saved line come on stdout ahead of the summary even with --output json. The
  // relative verification URI is completed with the server's URL, and since the complete URI
  // already carries the user code, no separate "enter code" part is printed.
  EXPECT_EQ(res.out, "To complete sign-in, visit:\n  " + api.url() + "/device?user_code=WDJB-MJHT\n\n" +
                         "Logged in. Saved profile \"default\".\n"
                         "{\n"
                         "  \"profile\": \"default\",\n"
                         "  \"server\": \"" + api.url() + "\",\n"
                         "  \"token_type\": \"Bearer\",\n"
                         "  \"expires_in\": 3600,\n"
                         "  \"has_token\": true\n"
                         "}\n");
  // Three polls make two pauses, as the first poll goes out at once. The pending answer is
  // followed by the interval of 2 seconds, and slow_down adds 5 to it, giving 7.
  EXPECT_EQ(r.clock->sleeps, (std::vector<std::chrono::nanoseconds>{seconds(2), seconds(7)}));

  const auto reqs = api.requests();
  // One device-code request and three polls; the bodies are compared as exact text, so the order
  // of their members counts too.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/v1/auth/device-code");
  EXPECT_EQ(reqs[0].body, std::string(R"({"domain_id":")") + kDomain + R"(","idp_binding_id":")" + kBinding + "\"}");
  for (std::size_t i = 1; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].path, "/v1/auth/device-token");
    EXPECT_EQ(reqs[i].body, R"({"device_code":"dc-1"})");
  }
  // Signing in is what obtains the token, so no request of the flow may carry one.
  for (const auto& q : reqs) EXPECT_FALSE(q.hasHeader("Authorization")) << q.path;

  EXPECT_EQ(r.home.readConfig(), "{\n"
                                 "  \"default\": \"default\",\n"
                                 "  \"profiles\": {\n"
                                 "    \"default\": {\n"
                                 "      \"name\": \"default\",\n"
                                 "      \"server\": \"" + api.url() + "\",\n"
                                 "      \"token\": \"" + kIssued + "\"\n"
                                 "    }\n"
                                 "  }\n"
                                 "}");
  // The token is stored as plain text, so the file and its directory must be closed to everyone
  // but the owner.
  EXPECT_EQ(sessiontest::modeOf(r.home.configPath()), 0600u);
  EXPECT_EQ(sessiontest::modeOf(r.home.configDir()), 0700u);
  // The token belongs in the configuration only; the summary says has_token in its place.
  EXPECT_EQ(res.out.find(kIssued), std::string::npos);
}

TEST(Login, AddsANamedProfileAndKeepsTheDefault) {
  testkit::FakeControlPlane api;
  // This answer has an absolute verification_uri, which is printed as it stands, and an empty
  // complete URI, which makes the prompt show the code separately.
  api.on("POST", "/v1/auth/device-code",
         testkit::json(200, R"({"device_code":"dc-2","expires_in":300,"user_code":"WDJB-MJHT",)"
                            R"("verification_uri":"https://id.example/activate","verification_uri_complete":""})"));
  api.on("POST", "/v1/auth/device-token", testkit::problem(400, R"({"code":"authorization_pending"})"));
  api.on("POST", "/v1/auth/device-token", testkit::json(200, tokenBody(kIssued)));
  LoginRun r;
  r.home.writeConfig(R"({"default":"prod","profiles":{"prod":{"name":"prod","server":"https://prod.example","token":"p-tok"}}})");
  auto res = r.run(api, loginArgs({"--profile-name", "staging"}));
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "To complete sign-in, visit:\n  https://id.example/activate\n\nAnd enter code:\n  WDJB-MJHT\n\n"
            "Logged in. Saved profile \"staging\".\n");
  // No interval in the answer: the default pause.
  EXPECT_EQ(r.clock->sleeps, (std::vector<std::chrono::nanoseconds>{seconds(5)}));
  // The default stays "prod" because the file already had one; a file without a default gets the
  // saved profile as its default, as the next test shows. The new entry records the server from
  // KORVANE_URL, not that of the default profile.
  EXPECT_EQ(r.home.readConfig(), "{\n"
                                 "  \"default\": \"prod\",\n"
                                 "  \"profiles\": {\n"
                                 "    \"prod\": {\n"
                                 "      \"name\": \"prod\",\n"
                                 "      \"server\": \"https://prod.example\",\n"
                                 "      \"token\": \"p-tok\"\n"
                                 "    },\n"
                                 "    \"staging\": {\n"
                                 "      \"name\": \"staging\",\n"
                                 "      \"server\": \"" + api.url() + "\",\n"
                                 "      \"token\": \"" + kIssued + "\"\n"
                                 "    }\n"
                                 "  }\n"
                                 "}");
}

// A 200 with an empty access_token still counts as a sign-in: the run exits 0, has_token is false
// and the empty token is saved. The old entry is replaced whole, so neither its server nor its
// token survives.
TEST(Login, ReplacesAnEntryAndReportsAnEmptyTokenInYaml) {
  testkit::FakeControlPlane api;
  api.on("POST", "/v1/auth/device-code", testkit::json(200, deviceCode()));
  api.on("POST", "/v1/auth/device-token",
         testkit::json(200, R"({"access_token":"","token_type":"Bearer","expires_in":0})"));
  LoginRun r;
  r.home.writeConfig(R"({"profiles":{"default":{"name":"default","server":"https://old.example","token":"old"}}})");
  auto res = r.run(api, {"--output", "yaml", "login", "--domain-id", kDomain, "--idp-binding-id", kBinding});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "To complete sign-in, visit:\n  " + api.url() + "/device?user_code=WDJB-MJHT\n\n" +
                         "Logged in. Saved profile \"default\".\n"
                         "profile: default\n"
                         "server: " + api.url() + "\n"
                         "token_type: Bearer\n"
                         "expires_in: 0\n"
                         "has_token: false\n");
  EXPECT_EQ(r.home.readConfig(), "{\n"
                                 "  \"default\": \"default\",\n"
                                 "  \"profiles\": {\n"
                                 "    \"default\": {\n"
                                 "      \"name\": \"default\",\n"
                                 "      \"server\": \"" + api.url() + "\",\n"
                                 "      \"token\": \"\"\n"
                                 "    }\n"
                                 "  }\n"
                                 "}");
}

// The command as the root registers it, on the real clock: an approval on
// the first poll needs no pause.
// A server URL with a password: signing in sends none of it, and the
// prompt shows a relative verification URI under the server's scheme and
// host only, never its user part; a URI the server sends whole (absolute or
// scheme-relative) shows the run's password masked.
TEST(Login, ThePromptNeverShowsTheServerUrlsUserPart) {
  // The fake's port is known only once it runs, so the rows hold a placeholder. In
  // "u:S3CRETPW@@HP@/" the first @ ends the user part and the rest is the placeholder, so with
  // host h:1 it becomes "u:S3CRETPW@h:1/".
  struct Case {
    const char* name;
    std::string uris;    // @HP@ for the server's host and port
    std::string prompt;  // after "To complete sign-in, visit:\n  "
  } cases[] = {
      {"verification_uri", R"("verification_uri":"/activate","verification_uri_complete":"")",
       "http://@HP@/activate\n\nAnd enter code:\n  WDJB-MJHT\n\n"},
      {"verification_uri_complete", R"("verification_uri":"/activate","verification_uri_complete":"/activate?c=1")",
       "http://@HP@/activate?c=1\n\n"},
      {"an absolute verification_uri_complete",
       R"("verification_uri":"/a","verification_uri_complete":"http://u:S3CRETPW@@HP@/activate?c=1")",
       "http://***@@HP@/activate?c=1\n\n"},
      {"a scheme-relative verification_uri_complete",
       R"("verification_uri":"/a","verification_uri_complete":"//u:S3CRETPW@@HP@/activate?c=1")",
       "http://***@@HP@/activate?c=1\n\n"},
      {"a verification_uri quoting the password", R"("verification_uri":"https://idp.test/S3CRETPW/x")",
       "https://idp.test/***/x\n\nAnd enter code:\n  WDJB-MJHT\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    // Skips the three characters of "://" to leave host and port.
    const std::string hostPort = api.url().substr(api.url().find("://") + 3);
    auto withHost = [&hostPort](std::string text) {
      // Replaces each four-character placeholder until none is left; the loop ends because the
      // host and port never contain one.
      for (std::size_t at; (at = text.find("@HP@")) != std::string::npos;) text.replace(at, 4, hostPort);
      return text;
    };
    api.on("POST", "/v1/auth/device-code",
           testkit::json(200, R"({"device_code":"dc-1","expires_in":600,"user_code":"WDJB-MJHT",)" + withHost(c.uris) +
                                  "}"));
    api.on("POST", "/v1/auth/device-token", testkit::json(200, tokenBody(kIssued)));
    LoginRun r;
    // This password is the one the rows' URIs quote, which is why it is masked even in the path of
    // another host. The trailing slash must not double the one that starts "/activate".
    auto res = r.run(api, loginArgs(), {{"KORVANE_URL", "http://u:S3CRETPW@" + hostPort + "/"}});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, "To complete sign-in, visit:\n  " + withHost(c.prompt) + "Logged in. Saved profile \"default\".\n");
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // An HTTP client may turn a URL's user part into a Basic Authorization header, so its absence
    // is checked on each request.
    for (const auto& q : reqs) EXPECT_FALSE(q.hasHeader("Authorization")) << q.path << ": " << q.header("Authorization");
  }
}

// The token must be the answer to the first poll: no fake clock is installed here, so a pending
// answer would cost a real pause of the 2-second interval.
TEST(Login, RegisteredCommandSignsIn) {
  testkit::FakeControlPlane api;
  api.on("POST", "/v1/auth/device-code", testkit::json(200, deviceCode()));
  api.on("POST", "/v1/auth/device-token", testkit::json(200, tokenBody(kIssued)));
  ConfigHome home;
  auto env = home.env();
  env["KORVANE_TOKEN"] = testkit::kUnset;
  auto res = testkit::runCli(api, loginArgs({"--profile-name", "ci"}), env);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_TRUE(res.out.ends_with("Logged in. Saved profile \"ci\".\n")) << res.out;
  // The configuration started out empty, so the first profile saved also becomes the default.
  EXPECT_NE(home.readConfig().find("\"default\": \"ci\""), std::string::npos) << home.readConfig();
  EXPECT_EQ(res.out.find(kIssued), std::string::npos);
  EXPECT_EQ(res.err.find(kIssued), std::string::npos);
}

TEST(Login, FailuresLeaveTheConfigurationAlone) {
  // An empty tokenAnswers means that the run must end before its first poll.
  struct Case {
    const char* name;
    std::string deviceCodeBody;
    int deviceCodeStatus;
    std::vector<testkit::Answer> tokenAnswers;
    std::string err;  // whole line, or its start when it ends in "..."
  };
  // A missing expires_in counts as a lifetime already over, so that row never polls. The rows from
  // "denied" on each get one answer to their poll and must stop at it.
  const Case cases[] = {
      {"device-code problem", R"({"title":"Bad Request","code":"idp_binding_unknown","detail":"no such binding"})",
       400, {}, "ondrik: Bad Request (idp_binding_unknown): no such binding\n"},
      {"device-code body not json", "<html>", 200, {}, "ondrik: login: parse device-code response: ..."},
      {"device code missing", R"({"device_code":"","expires_in":600,"interval":1})", 200, {},
       "ondrik: login: device-code response missing device_code\n"},
      {"no lifetime: expired before the first poll", deviceCode(R"("interval":1)"), 200, {},
       "ondrik: device-code session expired before approval; restart with `ondrik login`\n"},
      {"denied", deviceCode(), 200, {testkit::problem(400, R"({"code":"access_denied","detail":"nope"})")},
       "ondrik: device-code authorization was denied; run 'ondrik login' again\n"},
      {"code expired", deviceCode(), 200, {testkit::problem(400, R"({"code":"expired_token"})")},
       "ondrik: device code expired; run 'ondrik login' again\n"},
      {"html error page", deviceCode(), 200, {testkit::raw(502, "text/html", "<html>bad gateway</html>")},
       "ondrik: auth.Poll: unexpected device-token response (status=502, code=\"\"): \n"},
      {"token body malformed", deviceCode(), 200, {testkit::json(200, R"({"access_token":7})")},
       "ondrik: auth.Poll: parse success body: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    // A 200 goes out as JSON even when the body is "<html>", so that row reaches the parser;
    // another status goes out as a problem document.
    api.on("POST", "/v1/auth/device-code",
           c.deviceCodeStatus == 200 ? testkit::json(200, c.deviceCodeBody)
                                     : testkit::problem(c.deviceCodeStatus, c.deviceCodeBody));
    for (const auto& a : c.tokenAnswers) api.on("POST", "/v1/auth/device-token", a);
    LoginRun r;
    auto res = r.run(api, loginArgs());
    EXPECT_EQ(res.status, 1);
    // Such a row checks only the text before the three dots, leaving the parser's own wording
    // open.
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(res.err.starts_with(c.err.substr(0, c.err.size() - 3))) << res.err;
    } else {
      EXPECT_EQ(res.err, c.err);
    }
    // One device-code request plus one per queued answer, so a retry would fail the row: the 502
    // row allows exactly 2 requests.
    EXPECT_EQ(api.requests().size(), 1 + c.tokenAnswers.size());
    // Each row starts with a fresh home, so a file here could only come from the failed login.
    EXPECT_FALSE(r.home.configExists());
  }
}

// The frame's failures of the first request, the device code; the run
// ends there, before any poll.
TEST(Login, FlagAndServerProblemsSendNothing) {
  ConfigHome home;
  // Held in a named variable so that it lives until the rows below have run.
  testkit::WithLoginClock onClock(std::make_shared<FakeClock>());
  // A bad UUID exits 1 here, though secret list exits 2 for one, and a missing server exits 3. The
  // last row has valid IDs, so the server is all it lacks.
  testkit::expectRuns({
      {.name = "empty domain id",
       .args = {"login", "--domain-id", "", "--idp-binding-id", kBinding},
       .status = 1,
       .err = testkit::badUuidLine("--domain-id", ""),
       .opts = loginOptions(home)},
      {.name = "bad binding id",
       .args = {"login", "--domain-id", kDomain, "--idp-binding-id", "nope"},
       .status = 1,
       .err = testkit::badUuidLine("--idp-binding-id", "nope"),
       .opts = loginOptions(home)},
      {.name = "no server",
       .args = loginArgs(),
       .status = 3,
       .err = "no server configured (set --server, KORVANE_URL, or run 'ondrik login')\n",
       .opts = loginOptions(home, {{"KORVANE_URL", testkit::kUnset}})},
  });
}

// login's and logout's json and yaml summaries: the server URL they show
// never carries its password, while the profile keeps the URL as given.
TEST(SessionSummaries, ShowTheServerUrlWithItsPasswordMasked) {
  // Each summary must contain @SERVER@ exactly once, since the check below replaces a single
  // occurrence.
  struct Case {
    const char* name;
    bool login;
    const char* format;
    std::string summary;  // @SERVER@ for the masked server URL
  };
  const Case cases[] = {
      {"login, json", true, "json",
       "{\n  \"profile\": \"default\",\n  \"server\": \"@SERVER@\",\n  \"token_type\": \"Bearer\",\n"
       "  \"expires_in\": 3600,\n  \"has_token\": true\n}\n"},
      {"login, yaml", true, "yaml",
       "profile: default\nserver: @SERVER@\ntoken_type: Bearer\nexpires_in: 3600\nhas_token: true\n"},
      {"logout, json", false, "json", "{\n  \"profile\": \"default\",\n  \"server\": \"@SERVER@\",\n  \"revoked\": true\n}\n"},
      {"logout, yaml", false, "yaml", "profile: default\nserver: @SERVER@\nrevoked: true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    const std::string hostPort = api.url().substr(api.url().find("://") + 3);
    // "#" percent-encoded: the password is "Summer2024#x".
    const std::string server = "http://alice:Summer2024%23x@" + hostPort;
    ConfigHome home;
    auto env = home.env();
    testkit::RunResult res;
    // Stays empty for logout, whose json and yaml output is the summary alone.
    std::string prelude;
    if (c.login) {
      // This answer leaves out verification_uri_complete altogether, which gives the same prompt
      // as an empty one: the plain URI and then the code.
      api.on("POST", "/v1/auth/device-code",
             testkit::json(200, R"({"device_code":"dc-1","user_code":"WDJB-MJHT","verification_uri":"/device",)"
                                R"("expires_in":600,"interval":2})"));
      api.on("POST", "/v1/auth/device-token",
             testkit::json(200, R"({"access_token":")" + kIssued + R"(","token_type":"Bearer","expires_in":3600})"));
      env["KORVANE_URL"] = server;
      env["KORVANE_TOKEN"] = testkit::kUnset;
      res = sessiontest::runWithClock(
          {"--output", c.format, "login", "--domain-id", kDomain, "--idp-binding-id", kBinding}, env,
          std::make_shared<FakeClock>());
      prelude = "To complete sign-in, visit:\n  http://" + hostPort + "/device\n\nAnd enter code:\n  WDJB-MJHT\n\n"
                "Logged in. Saved profile \"default\".\n";
    } else {
      // Logout takes the session ID for this path out of the stored token, so the path only
      // matches if the profile below holds kIssued.
      api.on("DELETE", "/v1/auth/tokens/6ba7b810-9dad-11d1-80b4-00c04fd430c8", testkit::empty(204));
      // The user part appears only in this stored URL, so the mask in logout's summary shows that
      // its server comes from the profile.
      home.writeConfig(R"({"default":"default","profiles":{"default":{"name":"default","server":")" + server +
                       R"(","token":")" + kIssued + R"("}}})");
      res = testkit::runCli(api, {"--output", c.format, "logout"}, env);
    }
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    std::string want = prelude + c.summary;
    // The 8 is the length of "@SERVER@". The mask covers the user name as well as the password, so
    // "alice" must not show either.
    want.replace(want.find("@SERVER@"), 8, "http://***@" + hostPort);
    EXPECT_EQ(res.out, want);
    EXPECT_EQ(api.requests().size(), c.login ? 2u : 1u);
    // The profile a login saves holds the server URL as it was given.
    if (c.login) {
      // The saved URL keeps its password and the "%23" unchanged, as later runs take their server
      // from the profile.
      EXPECT_NE(home.readConfig().find("\"server\": \"" + server + "\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ondrik
