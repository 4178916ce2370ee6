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

TEST(SignerLibrary, LookedForNextToTheExecutableFirst) {
  const auto candidates = signer::libraryCandidates();
  ASSERT_FALSE(candidates.empty());
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(candidates.front(), (exe.parent_path() / "libondrik-signer.so").string());
  for (const auto& c : candidates) EXPECT_EQ(c.front(), '/') << "never a path relative to the working directory";
}

}  // namespace
}  // namespace ondrik
