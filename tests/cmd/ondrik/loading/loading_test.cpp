// libcurl and libarchive are opened when a command first needs them, never
// at start-up: the executable does not link them, runs without them until
// then, and one that cannot be opened gives an error line, not a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/process.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

TEST(Loading, TheExecutableLinksNeitherCurlNorArchive) {
  const std::string out = testkit::linkedLibraries(ONDRIK_EXE);
  // zlib too: the bundle is compressed by libarchive's gzip filter.
  for (const char* lib : {"libcurl", "libarchive", "libxml2", "libicu", "libnghttp2", "libssh", "libz.so"})
    EXPECT_THAT(out, Not(HasSubstr(lib)));
}

constexpr const char* kWhoami = R"({"principal_type":"service","subject":"svc:ci"})";

TEST(Loading, OnlyTheCommandThatNeedsALibraryFailsWithoutIt) {
  // Files that are no libraries, found first on the search path.
  testkit::TempDir noCurl("ondrik-nocurl"), noArchive("ondrik-noarchive");
  noCurl.write("libcurl.so.4", "");
  noArchive.write("libarchive.so.13", "");
  const std::string tooShort = ": file too short";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const testkit::TempDir* path;  // LD_LIBRARY_PATH; null: the system's libraries
    int status;
    std::string outPattern;
    std::string err;
    std::size_t requests;
  };
  const Case cases[] = {
      {"version without libcurl", {"--version"}, &noCurl, 0, "version=.* commit=.* date=.*\n", "", 0},
      {"completion without libcurl", {"completion", "bash"}, &noCurl, 0, "(.|\n)*complete (.|\n)*", "", 0},
      {"whoami without libcurl", {"whoami"}, &noCurl, 1, "",
       "ondrik: cannot load libcurl.so.4: " + noCurl.file("libcurl.so.4") + tooShort + "\n", 0},
      {"whoami with libcurl", {"whoami"}, nullptr, 0,
       "PRINCIPAL  SUBJECT  DOMAIN  ACR  AMR\nservice    svc:ci   -       -    -\n", "", 1},
      {"bundle without libarchive", {"support", "bundle", "--output", noArchive.file("b.tgz")}, &noArchive, 1, "",
       "ondrik: cannot load libarchive.so.13: " + noArchive.file("libarchive.so.13") + tooShort + "\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeControlPlane api;
    api.always("GET", "/v1/auth/whoami", [](const testkit::Request&) { return testkit::json(200, kWhoami); });
    for (const char* path : {"/v1/version", "/v1/health", "/v1/openapi.json"})
      api.always("GET", path, [](const testkit::Request&) { return testkit::json(200, "{}"); });
    std::vector<std::string> env = {"KORVANE_URL=" + api.url(), "KORVANE_TOKEN=t0ken", "NO_PROXY=127.0.0.1",
                                    "no_proxy=127.0.0.1"};
    if (c.path != nullptr) env.push_back("LD_LIBRARY_PATH=" + c.path->path());
    testkit::Spawned s;
    testkit::spawn(s, ONDRIK_EXE, c.args, env);
    EXPECT_EQ(testkit::waitExit(s), c.status);
    EXPECT_THAT(s.out(), MatchesRegex(c.outPattern));
    EXPECT_EQ(s.err(), c.err);
    EXPECT_EQ(api.requests().size(), c.requests);
  }
  EXPECT_EQ(noArchive.list(), std::vector<std::string>{"libarchive.so.13"});
}

}  // namespace
}  // namespace ondrik
