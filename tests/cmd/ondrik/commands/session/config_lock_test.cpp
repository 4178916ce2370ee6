// login and logout runs that share one configuration file: each change is
// made under the file's lock on what the file holds then, so no run loses
// another's profile, and the wait for the lock ends at an interrupt.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/profile/profile.h"
#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/process.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {
namespace ONDRIK_UNIT {

using sessiontest::ConfigHome;
using ::testing::HasSubstr;

constexpr const char* kSessionID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
const std::string kToken = sessiontest::sessionToken(kSessionID);

// Device-code sign-in and revocation answered for any number of runs;
// `polled` is set at the first token request.
void serveSessions(testkit::FakeControlPlane& api, std::atomic<bool>* polled = nullptr) {
  api.always("POST", "/v1/auth/device-code", [](const testkit::Request&) {
    return testkit::json(200, R"({"device_code":"dc","user_code":"U","verification_uri":"/d",)"
                              R"("verification_uri_complete":"","expires_in":600,"interval":1})");
  });
  api.always("POST", "/v1/auth/device-token", [polled](const testkit::Request&) {
    if (polled != nullptr) *polled = true;
    return testkit::json(200, R"({"access_token":")" + kToken + R"(","token_type":"Bearer","expires_in":60})");
  });
  api.always("DELETE", std::string("/v1/auth/tokens/") + kSessionID,
             [](const testkit::Request&) { return testkit::empty(204); });
}

std::vector<std::string> processEnv(const testkit::FakeControlPlane& api, const ConfigHome& home) {
  return {"KORVANE_URL=" + api.url(), "XDG_CONFIG_HOME=" + home.env().at("XDG_CONFIG_HOME"), "NO_PROXY=*"};
}

std::vector<std::string> loginArgs(const std::string& name) {
  return {"login", "--domain-id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "--idp-binding-id",
          "00112233-4455-6677-8899-aabbccddeeff", "--profile-name", name};
}

std::string profileName(int i) { return fmt::format("p{:02}", i); }

#ifdef ONDRIK_EXE
TEST(ConfigLock, ConcurrentLoginsAndLogoutsKeepEveryProfile) {
  testkit::FakeControlPlane api;
  serveSessions(api);
  ConfigHome home;
  const auto env = processEnv(api, home);
  // Thirty logins ten at a time, then ten logouts of the first ten while ten
  // more log in.
  struct Run {
    std::string profile;
    bool logout;
    std::unique_ptr<testkit::Spawned> s = std::make_unique<testkit::Spawned>();
  };
  std::vector<std::vector<Run>> waves(4);
  for (int i = 0; i < 30; ++i) waves[i / 10].push_back({profileName(i), false});
  for (int i = 0; i < 10; ++i) {
    waves[3].push_back({profileName(i), true});
    waves[3].push_back({profileName(30 + i), false});
  }
  for (auto& wave : waves) {
    for (auto& r : wave) {
      auto args = r.logout ? std::vector<std::string>{"--profile", r.profile, "logout"} : loginArgs(r.profile);
      testkit::spawn(*r.s, ONDRIK_EXE, args, env);
    }
    for (auto& r : wave) {
      SCOPED_TRACE(r.profile);
      EXPECT_EQ(testkit::waitExit(*r.s), 0) << r.s->err();
      EXPECT_EQ(r.s->err(), "");
      EXPECT_THAT(r.s->out(), HasSubstr((r.logout ? "Logged out. Cleared profile \"" : "Logged in. Saved profile \"") +
                                        r.profile + "\".\n"));
    }
  }

  auto file = profile::Load(home.configPath());
  ASSERT_TRUE(file.has_value()) << file.error().text();
  std::vector<std::string> names;
  for (const auto& [name, p] : file->Profiles) names.push_back(name);
  std::vector<std::string> want;
  for (int i = 10; i < 40; ++i) want.push_back(profileName(i));
  EXPECT_EQ(names, want);
  EXPECT_EQ(sessiontest::modeOf(home.configPath()), 0600u);
  EXPECT_EQ(sessiontest::modeOf(home.configPath() + ".lock"), 0600u);
  EXPECT_EQ(sessiontest::modeOf(home.configDir()), 0700u);
}

TEST(ConfigLock, AnInterruptEndsTheWaitForTheLock) {
  testkit::FakeControlPlane api;
  std::atomic<bool> polled{false};
  serveSessions(api, &polled);
  ConfigHome home;
  home.writeConfig(R"({"profiles":{}})");
  auto held = profile::Lock(Context::background(), home.configPath());
  ASSERT_TRUE(held.has_value()) << held.error().text();

  testkit::Spawned s;
  testkit::spawn(s, ONDRIK_EXE, loginArgs("late"), processEnv(api, home));
  const auto start = std::chrono::steady_clock::now();
  while (!polled && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(polled) << s.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(s.pid, SIGINT);
  EXPECT_EQ(testkit::waitExit(s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  EXPECT_EQ(s.err(), "ondrik: login: save profile: profile: wait for lock " + home.configPath() +
                         ".lock: context canceled\n");
  EXPECT_EQ(home.readConfig(), R"({"profiles":{}})");
}
#endif

// A login that saves while logout waits for the server's answer: logout
// removes its own profile from the file as it is then, and leaves one that
// was signed in again alone.
TEST(ConfigLock, LogoutChangesTheFileAsItIsAfterTheRevocation) {
  struct Case {
    const char* name;
    profile::Profile meanwhile;
    std::vector<std::string> kept;
    std::string def;
  };
  const Case cases[] = {
      {"another profile saved", {"late", "https://late.example", "t"}, {"late", "other"}, ""},
      {"the same profile signed in again", {"default", "https://again.example", "new"}, {"default", "other"},
       "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigHome home;
    testkit::FakeControlPlane api;
    home.writeConfig(R"({"default":"default","profiles":{"default":{"name":"default","server":")" + api.url() +
                     R"(","token":")" + kToken +
                     R"("},"other":{"name":"other","server":"https://o.example","token":"o"}}})");
    // The revocation is answered once the other run has saved.
    api.always("DELETE", std::string("/v1/auth/tokens/") + kSessionID,
               [&c, path = home.configPath()](const testkit::Request&) {
                 auto f = profile::Load(path);
                 EXPECT_TRUE(f.has_value());
                 if (f.has_value()) {
                   f->Profiles[c.meanwhile.Name] = c.meanwhile;
                   EXPECT_TRUE(profile::Save(path, *f).has_value());
                 }
                 return testkit::empty(204);
               });
    auto res = testkit::runCli({"logout"}, home.env());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "Logged out. Cleared profile \"default\".\n");
    auto file = profile::Load(home.configPath());
    ASSERT_TRUE(file.has_value()) << file.error().text();
    std::vector<std::string> names;
    for (const auto& [name, p] : file->Profiles) names.push_back(name);
    EXPECT_EQ(names, c.kept);
    EXPECT_EQ(file->Default, c.def);
    EXPECT_EQ(file->Profiles[c.meanwhile.Name], c.meanwhile);
  }
}

}  // namespace ONDRIK_UNIT
}  // namespace
}  // namespace ondrik
