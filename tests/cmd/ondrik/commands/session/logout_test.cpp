/*
 * Runs the logout command against a fake control plane and a private configuration directory, then
 * checks the exit status, both output streams and the configuration file. A successful run sends
 * one DELETE for the session ID carried in the stored token. A 204, 401 or 404 answer removes the
 * profile, while a 403 leaves the file byte for byte as it was. A missing profile, an unusable
 * token or an absent server ends the run before a request is made. config() builds the file before
 * a run and remaining() the exact text expected after it, so the two must agree on the "other"
 * profile.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using sessiontest::ConfigHome;

constexpr const char* kSessionID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
// The session ID is encoded in this token, so the DELETE path the fake expects is reached only if
// logout decodes the ID correctly.
const std::string kStored = sessiontest::sessionToken(kSessionID);

// Arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes. The
// text is compact where a save writes indented JSON, so comparing with it also catches a rewrite
// that changed no value.
std::string config(const std::string& server, const std::string& token, const std::string& def = "default") {
  return R"({"default":")" + def + R"(","profiles":{"default":{"name":"default","server":")" + server +
         R"(","token":")" + token + R"("},"other":{"name":"other","server":"https://other.example","token":"o"}}})";
}

// What Save leaves after "default" was removed.
std::string remaining(const std::string& def) {
  // An empty name drops the whole "default" line, because a save omits the key rather than writing
  // an empty string. The result is compared byte for byte and ends without a newline.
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
  // A logout that took this address would miss the fake, and one that took the token below would
  // fail the Authorization check.
  env["KORVANE_URL"] = "http://127.0.0.1:9";
  env["KORVANE_TOKEN"] = "env-token";
  // Applied last, so a caller's entry wins over the values above.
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
  // 401 and 404 mean the session is already unusable or gone, so logout reports them like a real
  // revocation, down to "revoked": true in the JSON.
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
    // Each row needs its own fake and directory, since the run consumes the profile and the
    // request count starts from zero.
    testkit::FakeControlPlane api;
    api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID, c.answer);
    ConfigHome home;
    home.writeConfig(config(api.url(), kStored));
    auto args = c.flags;
    args.push_back("logout");
    auto res = testkit::runCli(api, args, envFor(home));
    ASSERT_EQ(res.status, 0) << res.err;
    std::string want = c.out;
    // The fake's address is known only once it runs, so the 8-character placeholder is filled in
    // here; rows without it stay unchanged.
    if (auto at = want.find("@SERVER@"); at != std::string::npos) want.replace(at, 8, api.url());
    EXPECT_EQ(res.out, want);
    EXPECT_EQ(res.err, "");
    const auto reqs = api.requests();
    // Fatal on a mismatch, because the next check indexes the first request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + kStored);
    // The removed profile was also the default, so the default key must go with it.
    EXPECT_EQ(home.readConfig(), remaining(""));
    EXPECT_EQ(sessiontest::modeOf(home.configPath()), 0600u);
  }
}

TEST(Logout, ANamedProfileLeavesTheDefault) {
  testkit::FakeControlPlane api;
  api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID, testkit::empty(204));
  ConfigHome home;
  home.writeConfig(config(api.url(), kStored, "other"));
  // The file's default is "other", so the flag alone selects the profile to remove, and the
  // default must survive the save.
  auto res = testkit::runCli(api, {"--profile", "default", "logout"}, envFor(home));
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(home.readConfig(), remaining("other"));
}

TEST(Logout, ServerRefusalKeepsTheProfile) {
  testkit::FakeControlPlane api;
  api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID,
         testkit::problem(403, R"({"title":"Forbidden","code":"not_owner"})"));
  ConfigHome home;
  // Kept to prove that a refused revocation does not touch the file: the token stays available for
  // another try.
  const std::string before = config(api.url(), kStored);
  home.writeConfig(before);
  auto res = testkit::runCli(api, {"logout"}, envFor(home));
  EXPECT_EQ(res.status, 4);
  EXPECT_EQ(res.err, "ondrik: Forbidden (not_owner)\n");
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(home.readConfig(), before);
}

// No row scripts an answer, so any request fails it.
TEST(Logout, NothingToRevoke) {
  const std::string notASession =
      "ondrik: logout: stored token for profile \"default\" is not a recognizable session token\n";
  // Each row's configuration file (empty: none), left as it was.
  const std::vector<std::string> configs = {
      "",
      config("https://x.example", kStored),
      R"({"profiles":{"a":{"name":"a","server":"s","token":"t"}}})",
      config("https://x.example", ""),
      config("https://x.example", "kat_live_secretpart_sig"),
      config("https://x.example", std::string(kStored.substr(0, 4)) + "x_!!_y"),
      config("", kStored),
  };
  // configs, homes and cases share one index: row i runs in homes[i], which holds configs[i]. A
  // new row needs an entry at the same position in each, and a larger array size here.
  std::array<ConfigHome, 7> homes;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    // Skipping the write leaves the first row with no file at all, which differs from an empty
    // file.
    if (!configs[i].empty()) homes[i].writeConfig(configs[i]);
  }
  // The message names a profile once one is selected, by --profile or by the file's default, even
  // if it does not exist ("ghost"). With neither, the shorter message appears.
  const std::vector<testkit::RunCase> cases = {
      {.name = "no configuration file",
       .args = {"logout"},
       .err = "No active session; nothing to do.\n",
       .opts = {.env = envFor(homes[0])}},
      {.name = "profile not in the file",
       .args = {"--profile", "ghost", "logout"},
       .err = "No active session for profile \"ghost\"; nothing to do.\n",
       .opts = {.env = envFor(homes[1])}},
      {.name = "no default and no --profile",
       .args = {"logout"},
       .err = "No active session; nothing to do.\n",
       .opts = {.env = envFor(homes[2])}},
      {.name = "empty token",
       .args = {"logout"},
       .err = "No active session for profile \"default\"; nothing to do.\n",
       .opts = {.env = envFor(homes[3])}},
      {.name = "not a session token",
       .args = {"logout"},
       .status = 2,
       .err = notASession,
       .opts = {.env = envFor(homes[4])}},
      {.name = "malformed session token",
       .args = {"logout"},
       .status = 2,
       .err = notASession,
       .opts = {.env = envFor(homes[5])}},
      {.name = "no server stored",
       .args = {"logout"},
       .status = 1,
       .err = "ondrik: logout: build client: server URL is required\n",
       .opts = {.env = envFor(homes[6])}},
  };
  testkit::expectRuns(cases);
  for (std::size_t i = 0; i < configs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // A run that found no file must not create one.
    if (configs[i].empty()) {
      EXPECT_FALSE(homes[i].configExists());
    } else {
      EXPECT_EQ(homes[i].readConfig(), configs[i]);
    }
  }
}

}  // namespace
}  // namespace ondrik
