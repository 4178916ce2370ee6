// Saves stopped part way by the file size limit, run as a separate process
// started as from a shell (the limit's signal at its default): the program
// fails the write instead of dying of the signal, removes its temporary
// file, says why, and leaves the old file whole. The configuration file
// (logout), a kubeconfig file and a support bundle, each replaced through a
// temporary file beside it.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/kubeconfig/samples.h"
#include "tests/cmd/ondrik/commands/session/session_fixture.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/process.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

#ifdef ONDRIK_EXE
constexpr const char* kSessionID = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveLimit, AWriteStoppedByTheFileSizeLimitFailsAndLeavesNothingBehind) {
  // Every old file is larger than the limit, as is every new one.
  constexpr rlim_t kLimit = 300;
  struct Case {
    const char* name;
    // Scripts the server and writes the old file; returns the command line.
    std::function<std::vector<std::string>(testkit::FakeControlPlane&, const std::string& dir)> setup;
    const char* file;  // in the directory
    std::string err;   // with <path> for the file's path
    std::vector<std::string> names;  // what the directory holds afterwards
  };
  const std::string token = sessiontest::sessionToken(kSessionID);
  const Case cases[] = {
      {"logout saves the configuration without the profile",
       [&token](testkit::FakeControlPlane& api, const std::string& dir) {
         api.on("DELETE", std::string("/v1/auth/tokens/") + kSessionID, testkit::empty(204));
         std::string others;
         for (int i = 0; i < 12; ++i)
           others += ",\"p" + std::to_string(i) + "\":{\"name\":\"p" + std::to_string(i) +
                     "\",\"server\":\"https://api.example\",\"token\":\"live-token-of-another-profile-" +
                     std::to_string(i) + "\"}";
         testkit::writeFile(dir + "/config.json", R"({"default":"default","profiles":{"default":{"name":"default",)"
                                                  R"("server":")" + api.url() + R"(","token":")" + token + "\"}" +
                                                      others + "}}");
         return std::vector<std::string>{"logout"};
       },
       "config.json", "ondrik: logout: save profile: profile: write <path>: file too large\n",
       // The lock's file, empty, stays as it does after every save.
       {"config.json", "config.json.lock"}},
      {"kubeconfig --output-file",
       [](testkit::FakeControlPlane& api, const std::string& dir) {
         api.on("POST", kubeconfigtest::kSessionsPath, testkit::json(201, kubeconfigtest::issuedJson()));
         testkit::writeFile(dir + "/kc", "# the user's own\n" + std::string(400, '#') + "\n");
         return kubeconfigtest::kubeconfigArgs({"--output-file", dir + "/kc"});
       },
       "kc", "ondrik: --output-file: write <path>: file too large\n", {"kc"}},
      {"support bundle --output",
       [](testkit::FakeControlPlane& api, const std::string& dir) {
         api.on("GET", "/v1/version", testkit::json(200, R"({"version":"2.7.1","commit":"f00"})"));
         api.on("GET", "/v1/health", testkit::json(200, R"({"status":"ok"})"));
         api.on("GET", "/v1/openapi.json", testkit::json(200, R"({"openapi":"3.0.3"})"));
         api.on("GET", "/v1/auth/whoami", testkit::json(200, R"({"principal_type":"user","subject":"alice"})"));
         testkit::writeFile(dir + "/bundle.tgz", std::string(400, 'b'));
         return std::vector<std::string>{"support", "bundle", "--output", dir + "/bundle.tgz"};
       },
       "bundle.tgz", "ondrik: support bundle: write <path>: write <path>: file too large\n", {"bundle.tgz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    testkit::TempDir home("ondrik-limit");
    const std::string dir = home.file("ondrik");
    std::filesystem::create_directories(dir);
    const auto args = c.setup(api, dir);
    const std::string path = dir + "/" + c.file;
    const std::string before = testkit::readFile(path);
    ASSERT_GT(before.size(), kLimit);

    // logout takes its server and token from the profile it clears.
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + home.path(), "NO_PROXY=*"};
    if (args[0] != "logout") env.insert(env.end(), {"KORVANE_URL=" + api.url(), "KORVANE_TOKEN=t"});
    testkit::Spawned s;
    testkit::spawn(s, ONDRIK_EXE, args, env, {}, {.fileSize = kLimit});
    EXPECT_EQ(testkit::waitExit(s), 1);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("<path>")) != std::string::npos;) err.replace(at, 6, path);
    EXPECT_EQ(s.err(), err);
    EXPECT_EQ(s.out(), "");
    EXPECT_EQ(testkit::readFile(path), before);
    EXPECT_EQ(namesIn(dir), c.names);
  }
}
#endif

}  // namespace
}  // namespace ondrik
