// Which signing client library files the tool is willing to load.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/signer/signer.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using ::testing::HasSubstr;

TEST(SignerLibrary, OnlyFilesNobodyElseCouldHaveReplaced) {
  struct Case {
    const char* name;
    mode_t file;
    mode_t dir;
    bool otherOwner;
    std::string reason;  // part of it; empty: loadable
  };
  const Case cases[] = {
      {"owner-only file and directory", 0755, 0755, false, ""},
      {"group-writable file", 0775, 0755, false, "libondrik-signer.so: writable by group or others"},
      {"world-writable file", 0757, 0755, false, "writable by group or others"},
      {"world-writable directory", 0755, 0777, false, "writable by group or others"},
      {"another user's file", 0755, 0755, true, "libondrik-signer.so: owned by another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const std::string lib = dir.write("libondrik-signer.so", "not really a library", c.file);
    ::chmod(dir.path().c_str(), c.dir);
    if (c.otherOwner) {
      // Needs the right to give a file away.
      if (::chown(lib.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot change the file's owner here";
    }
    const auto why = signer::unsafeLibraryReason(lib);
    if (c.reason.empty()) {
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_THAT(*why, HasSubstr(c.reason));
    }
    ::chmod(dir.path().c_str(), 0700);
  }
}

TEST(SignerLibrary, ThroughALinkTheTargetsDirectoryIsJudgedToo) {
  struct Case {
    const char* name;
    mode_t targetDir;
    mode_t hopDir;      // 0: the link leads to the file at once
    bool relative;      // the link names its target relative to itself
    std::string reason;  // the whole reason after the directory's path; empty: loadable
  };
  const Case cases[] = {
      {"target in a safe directory", 0755, 0, false, ""},
      {"relative link to a safe directory", 0755, 0, true, ""},
      {"target in a world-writable directory", 0777, 0, false, "/target: writable by group or others"},
      {"relative link to a group-writable directory", 0775, 0, true, "/target: writable by group or others"},
      {"a second link in a world-writable directory", 0755, 0777, false, "/hop: writable by group or others"},
      {"a second link in a safe directory", 0755, 0755, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir root;
    for (const char* d : {"/bin", "/target", "/hop"}) ::mkdir((root.path() + d).c_str(), 0755);
    const std::string real = root.path() + "/target/libondrik-signer.so";
    testkit::writeFile(real, "not really a library", 0755);
    const std::string link = root.path() + "/bin/libondrik-signer.so";
    std::string first = c.relative ? "../target/libondrik-signer.so" : real;
    if (c.hopDir != 0) {
      const std::string hop = root.path() + "/hop/libondrik-signer.so";
      ASSERT_EQ(::symlink(c.relative ? "../target/libondrik-signer.so" : real.c_str(), hop.c_str()), 0);
      first = c.relative ? "../hop/libondrik-signer.so" : hop;
    }
    ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
    ::chmod((root.path() + "/target").c_str(), c.targetDir);
    if (c.hopDir != 0) ::chmod((root.path() + "/hop").c_str(), c.hopDir);
    const auto why = signer::unsafeLibraryReason(link);
    if (c.reason.empty()) {
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_EQ(*why, root.path() + c.reason);
    }
  }
}

TEST(SignerLibrary, LookedForNextToTheExecutableFirst) {
  const auto candidates = signer::libraryCandidates();
  ASSERT_FALSE(candidates.empty());
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], (exe.parent_path() / "libondrik-signer.so").string());
  // Then where an installed executable has it: <prefix>/lib/ondrik from <prefix>/bin.
  EXPECT_EQ(candidates[1], (exe.parent_path().parent_path() / "lib/ondrik/libondrik-signer.so").string());
  for (const auto& c : candidates) EXPECT_EQ(c.front(), '/') << "never a path relative to the working directory";
}

}  // namespace
}  // namespace ondrik
