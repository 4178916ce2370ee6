#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using sessiontest::ConfigHome;

constexpr const char* kSessionID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const std::string kStored = sessiontest::sessionToken(kSessionID);

std::string config(const std::string& server, const std::string& token, const std::string& def = "default") {
  return R"({"default":")" + def + R"(","profiles":{"default":{"name":"default","server":")" + server +
         R"(","token":")" + token + R"("},"other":{"name":"other","server":"https://other.example","token":"o"}}})";
}

// What Save leaves after "default" was removed.
std::string remaining(const std::string& def) {
  return "{\n" + (def.empty() ? std::string() : "  \"default\": \"" + def + "\",\n") +
         "  \"profiles\": {\n"
         "    \"other\": {\n"
         "      \"name\": \"other\",\n"
         "      \"server\": \"https://other.example\",\n"
         "      \"token\": \"o\"\n"
         "    }\n"
         "  }\n"
         "}";
}

// The run's own server and token point elsewhere: logout uses only the
// stored profile.
std::map<std::string, std::string> envFor(const ConfigHome& home, std::map<std::string, std::string> extra = {}) {
  auto env = home.env();
  env["KORVANE_URL"] = "http://127.0.0.1:9";
  env["KORVANE_TOKEN"] = "env-token";
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

TEST(Logout, RevokesTheStoredSessionAndRemovesItsProfile) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    std::vector<std::string> flags;
    std::string out;
  };
  const Case cases[] = {
      {"revoked", testkit::empty(204), {}, "Logged out. Cleared profile \"default\".\n"},
      {"no longer authenticates", testkit::problem(401, R"({"title":"Unauthorized"})"), {},
       "Logged out. Cleared profile \"default\".\n"},
      {"unknown session, json", testkit::problem(404, R"({"title":"Not Found"})"), {"--output", "json"},
       "{\n  \"profile\": \"default\",\n  \"server\": \"@SERVER@\",\n  \"revoked\": true\n}\n"},
      {"yaml", testkit::empty(204), {"--output", "yaml"}, "profile: default\nserver: @SERVER@\nrevoked: true\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID, c.answer);
    ConfigHome home;
    home.writeConfig(config(api.url(), kStored));
    auto args = c.flags;
    args.push_back("logout");
    auto res = testkit::runCli(args, envFor(home));
    ASSERT_EQ(res.status, 0) << res.err;
    std::string want = c.out;
    if (auto at = want.find("@SERVER@"); at != std::string::npos) want.replace(at, 8, api.url());
    EXPECT_EQ(res.out, want);
    EXPECT_EQ(res.err, "");
    const auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + kStored);
    EXPECT_EQ(home.readConfig(), remaining(""));
    EXPECT_EQ(sessiontest::modeOf(home.configPath()), 0600u);
  }
}

TEST(Logout, ANamedProfileLeavesTheDefault) {
  testkit::FakeControlPlane api;
  api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID, testkit::empty(204));
  ConfigHome home;
  home.writeConfig(config(api.url(), kStored, "other"));
  auto res = testkit::runCli({"--profile", "default", "logout"}, envFor(home));
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(home.readConfig(), remaining("other"));
}

TEST(Logout, ServerRefusalKeepsTheProfile) {
  testkit::FakeControlPlane api;
  api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID,
         testkit::problem(403, R"({"title":"Forbidden","code":"not_owner"})"));
  ConfigHome home;
  const std::string before = config(api.url(), kStored);
  home.writeConfig(before);
  auto res = testkit::runCli({"logout"}, envFor(home));
  EXPECT_EQ(res.status, 4);
  EXPECT_EQ(res.err, "ondrik: Forbidden (not_owner)\n");
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(home.readConfig(), before);
}

TEST(Logout, NothingToRevoke) {
  struct Case {
    const char* name;
    std::string config;  // empty: no file
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no configuration file", "", {"logout"}, 0, "No active session; nothing to do.\n"},
      {"profile not in the file", config("https://x.example", kStored), {"--profile", "ghost", "logout"}, 0,
       "No active session for profile \"ghost\"; nothing to do.\n"},
      {"no default and no --profile", R"({"profiles":{"a":{"name":"a","server":"s","token":"t"}}})", {"logout"}, 0,
       "No active session; nothing to do.\n"},
      {"empty token", config("https://x.example", ""), {"logout"}, 0,
       "No active session for profile \"default\"; nothing to do.\n"},
      {"not a session token", config("https://x.example", "kat_live_secretpart_sig"), {"logout"}, 2,
       "ondrik: logout: stored token for profile \"default\" is not a recognizable session token\n"},
      {"malformed session token", config("https://x.example", std::string(kStored.substr(0, 4)) + "x_!!_y"),
       {"logout"}, 2, "ondrik: logout: stored token for profile \"default\" is not a recognizable session token\n"},
      {"no server stored", config("", kStored), {"logout"}, 1, "ondrik: logout: build client: server URL is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;  // any request would be reported as unscripted
    ConfigHome home;
    if (!c.config.empty()) home.writeConfig(c.config);
    auto res = testkit::runCli(c.args, envFor(home));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(api.requests().empty());
    if (c.config.empty()) {
      EXPECT_FALSE(home.configExists());
    } else {
      EXPECT_EQ(home.readConfig(), c.config);
    }
    EXPECT_EQ(res.err.find("secretpart"), std::string::npos);
  }
}

}  // namespace
}  // namespace ondrik
