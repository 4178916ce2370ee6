/*
 * Exercises atomic file replacement and the path helpers against real temporary directories.
 * AtomicFile writes to a temporary file beside the target and renames it into place on commit, so
 * the tests count directory entries to see when that file exists and that it is gone afterwards.
 * The path tests cover lexical cleaning and joining, and creating nested directories.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "internal/platform/fsx/atomic_file.h"
#include "internal/platform/fsx/fs.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::fsx {
namespace {

namespace stdfs = std::filesystem;

using testkit::readFile;
using testkit::TempDir;

size_t entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
}

TEST(AtomicFile, CommitReplacesTheTargetInOneStep) {
  TempDir dir;
  const std::string target = dir.file("out");
  // The unnamed stream closes at the end of the statement, so the old content is on disk before
  // the next step.
  std::ofstream(target) << "old";

  auto f = AtomicFile::create(target);
  ASSERT_TRUE(f.has_value()) << f.error().text();
  ASSERT_TRUE(f->write("new content").has_value());
  EXPECT_EQ(readFile(target), "old");  // untouched until commit
  EXPECT_EQ(entries(dir.path()), 2u);  // the temporary file beside the target
  // The mode is set before the commit, so the target never appears under its new content with
  // other bits.
  ASSERT_TRUE(f->chmod(0640).has_value());
  ASSERT_TRUE(f->commit().has_value());
  EXPECT_EQ(readFile(target), "new content");
  struct stat st {};
  ::stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(AtomicFile, UncommittedOrFailedWritesLeaveOnlyTheOldFile) {
  TempDir dir;
  const std::string target = dir.file("out");
  std::ofstream(target) << "old";
  {
    auto a = AtomicFile::create(target);
    auto b = AtomicFile::create(target);  // a second writer never shares the first one's file
    ASSERT_TRUE(a.has_value() && b.has_value());
    ASSERT_TRUE(a->write("partial").has_value());
    // Moving hands over the temporary file without adding or removing one, so the count stays at
    // target plus two.
    AtomicFile moved = std::move(*b);
    EXPECT_EQ(entries(dir.path()), 3u);  // the target and a temporary file each
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(readFile(target), "old");

  auto missingDir = AtomicFile::create(dir.file("nodir/out"));
  ASSERT_FALSE(missingDir.has_value());
  // No temporary file was created, so the message still shows the unfilled XXXXXX pattern.
  EXPECT_EQ(missingDir.error().text(), "open " + dir.file("nodir/out") + ".tmp-XXXXXX: no such file or directory");
  EXPECT_TRUE(is(missingDir.error(), ErrNotExist));

  // Rename over a non-empty directory fails; the temporary file is removed.
  stdfs::create_directories(dir.file("busy/x"));
  {
    auto busy = AtomicFile::create(dir.file("busy"));
    ASSERT_TRUE(busy.has_value());
    ASSERT_TRUE(busy->write("data").has_value());
    auto r = busy->commit();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().ends_with(" " + dir.file("busy") + ": is a directory")) << r.error().text();
  }
  // What remains is the old file and the busy directory.
  EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(Paths, CleanJoinDir) {
  // In a/../../b the first .. cancels a and the second has nothing left to cancel, so it stays; at
  // the root it is dropped.
  const std::pair<const char*, const char*> clean[] = {
      {"", "."},           {"a//b/./c/", "a/b/c"}, {"/../a/..", "/"}, {"a/../../b", "../b"},
      {"./", "."},         {"/a/b/../c", "/a/c"},  {"//", "/"},
  };
  for (auto [in, want] : clean) EXPECT_EQ(cleanPath(in), want) << in;
  EXPECT_EQ(joinPath({"/x/", "", "ondrik", "config.json"}), "/x/ondrik/config.json");
  EXPECT_EQ(dirName("/a/b"), "/a");
  EXPECT_EQ(dirName("/a"), "/");
  EXPECT_EQ(dirName("file"), ".");
}

TEST(Paths, MkdirAll) {
  TempDir dir;
  ASSERT_TRUE(mkdirAll(dir.file("a/b/c"), 0700).has_value());
  EXPECT_TRUE(stdfs::is_directory(dir.file("a/b/c")));
  // Existing directories and a trailing slash still count as success.
  EXPECT_TRUE(mkdirAll(dir.file("a/b/c/"), 0700).has_value());
  std::ofstream(dir.file("f")) << "x";
  EXPECT_EQ(mkdirAll(dir.file("f"), 0700).error().text(), "mkdir " + dir.file("f") + ": not a directory");
}

}  // namespace
}  // namespace ondrik::fsx
