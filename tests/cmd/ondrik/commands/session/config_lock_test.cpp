// login and logout runs that share one configuration file: each change is
// made under the file's lock on what the file holds then, so no run loses
// another's profile, and the wait for the lock ends at an interrupt. And the
// file where a user put it: a link to it stays a link when login or logout
// saves, one whose target cannot be replaced in one step is refused and kept
// whole, a file far larger than any configuration is refused unread and
// never written, and a read that has to wait ends at an interrupt.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "tests/testkit/interrupt.h"
#include "tests/testkit/process.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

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

  auto file = profile::Load(Context::background(), home.configPath());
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
  ::kill(s.pid, SIGINT);
  EXPECT_EQ(testkit::waitExit(s), 1);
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
                 auto f = profile::Load(Context::background(), path);
                 EXPECT_TRUE(f.has_value());
                 if (f.has_value()) {
                   f->Profiles[c.meanwhile.Name] = c.meanwhile;
                   EXPECT_TRUE(profile::Save(Context::background(), path, *f).has_value());
                 }
                 return testkit::empty(204);
               });
    auto res = testkit::runCli(api, {"logout"}, home.env());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "Logged out. Cleared profile \"default\".\n");
    auto file = profile::Load(Context::background(), home.configPath());
    ASSERT_TRUE(file.has_value()) << file.error().text();
    std::vector<std::string> names;
    for (const auto& [name, p] : file->Profiles) names.push_back(name);
    EXPECT_EQ(names, c.kept);
    EXPECT_EQ(file->Default, c.def);
    EXPECT_EQ(file->Profiles[c.meanwhile.Name], c.meanwhile);
  }
}

std::vector<std::string> configFileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string configFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ConfigFile, ALinkStaysALinkAndItsTargetIsReplaced) {
  const std::string& token = kToken;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string before;
    std::function<std::string(const std::string& server)> after;
  };
  const Row rows[] = {
      {"login",
       {"login", "--domain-id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "--idp-binding-id",
        "00112233-4455-6677-8899-aabbccddeeff"},
       R"({"profiles":{}})",
       [&](const std::string& server) {
         return "{\n  \"default\": \"default\",\n  \"profiles\": {\n    \"default\": {\n      \"name\": \"default\",\n"
                "      \"server\": \"" + server + "\",\n      \"token\": \"" + token + "\"\n    }\n  }\n}";
       }},
      {"logout", {"logout"},
       "", [](const std::string&) { return std::string("{\n  \"profiles\": {}\n}"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::FakeControlPlane api;
    api.always("POST", "/v1/auth/device-code", [](const testkit::Request&) {
      return testkit::json(200, R"({"device_code":"dc","user_code":"U","verification_uri":"/d",)"
                                R"("verification_uri_complete":"/d?u","expires_in":600,"interval":1})");
    });
    api.always("POST", "/v1/auth/device-token", [token](const testkit::Request&) {
      return testkit::json(200, R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":60})");
    });
    api.always("DELETE", std::string("/v1/auth/tokens/") + kSessionID,
               [](const testkit::Request&) { return testkit::empty(204); });

    ConfigHome home;
    testkit::TempDir elsewhere;
    const std::string target = elsewhere.file("dotfiles/ondrik.json");
    std::filesystem::create_directories(elsewhere.file("dotfiles"));
    const std::string before = row.before.empty() ? R"({"default":"default","profiles":{"default":{"name":"default",)"
                                                    R"("server":")" + api.url() + R"(","token":")" + token + R"("}}})"
                                                  : row.before;
    {
      std::ofstream(target, std::ios::binary) << before;
    }
    ::chmod(target.c_str(), 0600);
    std::filesystem::create_directories(home.configDir());
    ::chmod(home.configDir().c_str(), 0700);
    std::filesystem::create_symlink(target, home.configPath());

    auto env = home.env();
    env["KORVANE_URL"] = api.url();
    env["KORVANE_TOKEN"] = testkit::kUnset;
    auto res = sessiontest::runWithClock(row.args, env, std::make_shared<sessiontest::FakeClock>());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");

    struct stat st {};
    ASSERT_EQ(::lstat(home.configPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(home.configPath()).string(), target);
    EXPECT_EQ(configFileText(target), row.after(api.url()));
    EXPECT_EQ(sessiontest::modeOf(target), 0600u);
    // No temporary file beside the link or its target; the lock stays beside the link.
    EXPECT_EQ(configFileNames(elsewhere.file("dotfiles")), std::vector<std::string>{"ondrik.json"});
    EXPECT_EQ(configFileNames(home.configDir()), (std::vector<std::string>{"config.json", "config.json.lock"}));
  }
}

// The prompt of the sign-in that serveSessions answers.
std::string signInPrompt(const testkit::FakeControlPlane& api) {
  return "To complete sign-in, visit:\n  " + api.url() + "/d\n\nAnd enter code:\n  U\n\n";
}

#ifdef ONDRIK_EXE
// config.json links into a directory the user cannot add a file to (a shared
// or managed location), on a disk that takes no more than 4 KiB: login
// refuses the save and the 200 profiles stay as they were, never cut.
TEST(ConfigFile, ALinkIntoADirectoryThatTakesNoNewFileIsRefusedAndKeptWhole) {
  testkit::FakeControlPlane api;
  serveSessions(api);
  ConfigHome home;
  testkit::TempDir managed;
  const std::string shared = managed.file("shared");
  const std::string target = shared + "/ondrik.json";
  std::filesystem::create_directories(shared);
  std::filesystem::create_directories(home.configDir());
  profile::File many;
  for (int i = 0; i < 200; ++i)
    many.Profiles[profileName(i)] = {profileName(i), "https://api-" + profileName(i) + ".example", kToken};
  const std::string before = *profile::encodeFile(many);
  ASSERT_GT(before.size(), 4096u);
  {
    std::ofstream(target, std::ios::binary) << before;
  }
  ::chmod(target.c_str(), 0600);
  ::chmod(home.configDir().c_str(), 0700);
  std::filesystem::create_symlink(target, home.configPath());
  // The user's own: the configuration's directory and the linked file, not
  // the directory that holds it (root's, or without root one the user
  // cannot write).
  const std::string root = home.env().at("XDG_CONFIG_HOME");
  if (::geteuid() == 0) {
    for (const std::string& p : {root, home.configDir(), target})
      ASSERT_EQ(::chown(p.c_str(), testkit::kNobody, testkit::kNobody), 0);
    ::chmod(managed.path().c_str(), 0755);
    ::chmod(shared.c_str(), 0755);
  } else {
    ::chmod(shared.c_str(), 0555);
  }

  testkit::Spawned s;
  testkit::spawn(s, ONDRIK_EXE, loginArgs("new"), processEnv(api, home), {}, {.asNobody = true, .fileSize = 4096});
  EXPECT_EQ(testkit::waitExit(s), 1);
  EXPECT_EQ(s.err(), "ondrik: login: save profile: profile: open " + home.configPath() + ": permission denied\n");
  EXPECT_EQ(s.out(), signInPrompt(api));
  EXPECT_EQ(api.requests().size(), 2u);
  EXPECT_EQ(configFileText(target), before);
  EXPECT_EQ(sessiontest::modeOf(target), 0600u);
  EXPECT_EQ(configFileNames(shared), std::vector<std::string>{"ondrik.json"});
  struct stat st {};
  ASSERT_EQ(::lstat(home.configPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ::chmod(shared.c_str(), 0700);
}
#endif

// What loading would refuse is never saved: a login that would take the file
// past the cap is refused before anything is written, and the file stays
// as every later run (logout included) can read it.
TEST(ConfigFile, ASaveThatWouldPassTheCapIsRefusedAndTheFileKept) {
  testkit::FakeControlPlane api;
  serveSessions(api);
  ConfigHome home;
  profile::File file{"big", {{"big", {"big", "", "t"}}}};
  const std::size_t frame = profile::encodeFile(file)->size();
  // 100 bytes below the cap: the new profile does not fit.
  file.Profiles["big"].Server = "https://big.example/" + std::string(profile::kMaxConfigBytes - 100 - frame - 20, 'a');
  const std::string before = *profile::encodeFile(file);
  ASSERT_EQ(before.size(), profile::kMaxConfigBytes - 100);
  home.writeConfig(before);
  file.Profiles["new"] = {"new", api.url(), kToken};
  const std::size_t wouldBe = profile::encodeFile(file)->size();

  auto env = home.env();
  env["KORVANE_URL"] = api.url();
  env["KORVANE_TOKEN"] = testkit::kUnset;
  auto res = sessiontest::runWithClock(loginArgs("new"), env, std::make_shared<sessiontest::FakeClock>());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, fmt::format("ondrik: login: save profile: profile: write {}: {} bytes exceed the 1048576-byte "
                                 "limit\n",
                                 home.configPath(), wouldBe));
  EXPECT_EQ(res.out, signInPrompt(api));
  EXPECT_EQ(api.requests().size(), 2u);
  EXPECT_EQ(home.readConfig(), before);
  EXPECT_EQ(configFileNames(home.configDir()), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

// A file's size decides before anything of it is read: a sparse file
// costs nothing to make.
TEST(ConfigFile, OneLargerThanTheCapIsRefusedUnread) {
  const std::string whoami = R"({"principal_id":"p","kind":"user"})";
  for (const std::size_t size : {profile::kMaxConfigBytes + 1, std::size_t{256} << 20}) {
    SCOPED_TRACE(size);
    testkit::FakeControlPlane api;
    ConfigHome home;
    home.writeConfig("");
    ASSERT_EQ(::truncate(home.configPath().c_str(), static_cast<off_t>(size)), 0);
    auto res = testkit::runCli(api, {"whoami"}, home.env());
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "ondrik: profile: read " + home.configPath() + ": read " + home.configPath() +
                           ": input exceeds the 1048576-byte limit\n");
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(api.requests().empty());
  }

  // A file of exactly the cap is read: white space after the document.
  testkit::FakeControlPlane api;
  api.on("GET", "/v1/auth/whoami", testkit::json(200, whoami));
  ConfigHome home;
  std::string text = R"({"default":"a","profiles":{"a":{"name":"a","server":")" + api.url() + R"(","token":"t"}}})";
  text.resize(profile::kMaxConfigBytes, ' ');
  home.writeConfig(text);
  auto env = home.env();
  env["KORVANE_URL"] = testkit::kUnset;
  env["KORVANE_TOKEN"] = testkit::kUnset;
  auto res = testkit::runCli(api, {"--output", "json", "whoami"}, env);
  EXPECT_EQ(res.status, 0) << res.err;
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer t");
}

// /proc/kmsg is a regular file that, read without blocking, answers "try
// again" until the kernel logs something: the run waits on it, and an
// interrupt ends the wait. Only where this user may read it (root).
TEST(ConfigFile, AReadThatWaitsEndsAtAnInterrupt) {
  const int probe = ::open("/proc/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "/proc/kmsg cannot be read here";
  ::close(probe);
  ConfigHome home;
  std::filesystem::create_directories(home.configDir());
  ::chmod(home.configDir().c_str(), 0700);
  std::filesystem::create_symlink("/proc/kmsg", home.configPath());
  testkit::FakeControlPlane api;
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto run = testkit::runInterrupted(api, {"whoami"}, sig, {}, {}, std::chrono::milliseconds(150),
                                       std::chrono::seconds(5), home.env());
    EXPECT_EQ(run.res.status, 1);
    // What the kernel had logged is read first; more than the cap of it would
    // end the read there instead.
    EXPECT_EQ(run.res.err.rfind("ondrik: profile: read " + home.configPath() + ": read " + home.configPath() + ": ", 0),
              0u)
        << run.res.err;
    EXPECT_TRUE(run.res.err.ends_with(": context canceled\n") || run.res.err.ends_with("-byte limit\n")) << run.res.err;
    EXPECT_EQ(run.res.out, "");
  }
  EXPECT_TRUE(api.requests().empty());
}

}  // namespace
}  // namespace ondrik
