// `cmake --install` into a fresh prefix: the installed executable runs from
// there and loads the signing client library installed beside it, in
// <prefix>/lib/ondrik, under the same safety check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/signing/fake_signer.h"
#include "tests/testkit/process.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using testkit::Spawned;
using testkit::waitExit;

TEST(SigningInstalled, RunsFromThePrefixWithTheLibraryInstalledBesideIt) {
  testkit::TempDir prefix("ondrik-prefix");
  Spawned install;
  testkit::spawn(install, ONDRIK_CMAKE, {"--install", ONDRIK_BUILD_TREE, "--prefix", prefix.path()},
                 {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(waitExit(install), 0) << install.out() << install.err();
  const std::string exe = prefix.file("bin/ondrik");
  const std::string libDir = prefix.file("lib/ondrik");
  struct stat st {};
  ASSERT_EQ(::stat((libDir + "/libondrik-signer.so").c_str(), &st), 0);

  Spawned version;
  testkit::spawn(version, exe, {"--version"}, {});
  EXPECT_EQ(waitExit(version), 0);
  EXPECT_THAT(version.out(), ::testing::MatchesRegex("version=.* commit=.* date=.*\n"));

  struct Case {
    const char* name;
    mode_t libDirMode;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"the installed library", 0755, 0,
       "SCOPE     OLD_KEY_ID  NEW_KEY_ID  OPENED_AT             CLOSES_AT\n"
       "platform  k1          k2          1970-01-01T00:00:00Z  1970-01-01T00:00:00Z\n",
       ""},
      // Refused rather than passed over for the build tree's copy: this is
      // the one the executable chose.
      {"the installed library, unsafe", 0777, 1, "",
       "ondrik: signing rotate: dial signer: load signer client: refusing " + libDir +
           ": writable by group or others\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(libDir.c_str(), c.libDirMode);
    signingtest::FakeSigner signer;
    signer.answerOpen(signingtest::rotation("k1", "k2", std::nullopt, std::nullopt));
    Spawned s;
    testkit::spawn(s, exe, {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"},
                   {"KORVANE_SIGNER_ENDPOINT=" + signer.endpoint(), "NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"});
    EXPECT_EQ(waitExit(s), c.status);
    EXPECT_EQ(s.out(), c.out);
    EXPECT_EQ(s.err(), c.err);
    EXPECT_EQ(signer.calls().size(), c.status == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace ondrik
