// writeFile: what each kind of thing at the path ends as, and what is never
// done to it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/platform/fsx/write_file.h"
#include "tests/testkit/process.h"
#include "tests/testkit/special_files.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::fsx {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testkit::FifoReader;
using testkit::TempDir;

const std::string kData = "new content\n";

struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string errorText(const Result<void>& r) { return r.has_value() ? "" : r.error().text(); }

TEST(WriteFile, ARegularFileOrANewPathIsReplacedInOneStep) {
  struct Case {
    const char* name;
    std::optional<mode_t> existing;  // mode of an old file at the path
    FileMode mode;
    mode_t want;
  };
  const Case cases[] = {
      {"new path", std::nullopt, FileMode::keepExisting(0600), 0600},
      {"an old file keeps its bits", 0644, FileMode::keepExisting(0600), 0644},
      {"set-user-ID is not carried over", 04755, FileMode::keepExisting(0600), 0755},
      {"set-group-ID and sticky are not carried over", 03775, FileMode::keepExisting(0600), 0775},
      {"fixed bits narrow an old file", 0644, FileMode::fixed(0600), 0600},
      {"fixed bits on a new path", std::nullopt, FileMode::fixed(0640), 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("out");
    ino_t oldInode = 0;
    if (c.existing) {
      testkit::writeFile(out, "old content that is longer than the new one\n", *c.existing);
      ASSERT_EQ(lstatOf(out).st_mode & 07777, *c.existing);
      oldInode = lstatOf(out).st_ino;
    }
    ASSERT_EQ(errorText(writeFile(out, kData, c.mode, Context::background())), "");
    EXPECT_EQ(dir.read("out"), kData);
    const struct stat st = lstatOf(out);
    EXPECT_EQ(st.st_mode, S_IFREG | c.want);
    // Renamed over, not written into: a reader of the old file never saw a
    // partial one.
    if (c.existing) {
      EXPECT_NE(st.st_ino, oldInode);
    }
    EXPECT_THAT(dir.list(), ElementsAre("out"));
  }
}

TEST(WriteFile, ALinkStaysALinkAndItsTargetIsReplacedInOneStep) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, link text (the first is written to)
    std::optional<mode_t> target;                            // mode of an old "real/file"
    FileMode mode;
    mode_t want;
  };
  const Case cases[] = {
      {"absolute link, the target keeps its bits", {{"link", "@/real/file"}}, 0644, FileMode::keepExisting(0600), 0644},
      {"relative link, fixed bits narrow the target", {{"link", "real/file"}}, 0644, FileMode::fixed(0600), 0600},
      {"a chain of links", {{"link", "hop"}, {"hop", "real/../real/file"}}, 0640, FileMode::keepExisting(0600), 0640},
      {"a dangling link creates its target", {{"link", "real/file"}}, std::nullopt, FileMode::keepExisting(0600), 0600},
      {"a dangling chain", {{"link", "hop"}, {"hop", "@/real/file"}}, std::nullopt, FileMode::fixed(0640), 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    const std::string target = dir.file("real/file");
    ino_t oldInode = 0;
    if (c.target) {
      testkit::writeFile(target, "the old content, longer than the new\n", *c.target);
      oldInode = lstatOf(target).st_ino;
    }
    for (const auto& [name, text] : c.links)
      std::filesystem::create_symlink(text.starts_with('@') ? dir.path() + text.substr(1) : text, dir.file(name));
    const std::string link = dir.file(c.links.front().first);

    ASSERT_EQ(errorText(writeFile(link, kData, c.mode, Context::background())), "");
    for (const auto& l : c.links) EXPECT_TRUE(S_ISLNK(lstatOf(dir.file(l.first)).st_mode)) << l.first;
    EXPECT_EQ(testkit::readFile(target), kData);
    EXPECT_EQ(lstatOf(target).st_mode, S_IFREG | c.want);
    // Renamed over in its own directory, not written into; nothing left
    // beside it.
    EXPECT_NE(lstatOf(target).st_ino, oldInode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("real")), std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(dir.list().size(), c.links.size() + 1);
  }
}

TEST(WriteFile, ErrorsNameThePathAsGiven) {
  TempDir dir;
  dir.write("file", "x");
  std::filesystem::create_symlink(dir.file("missing/target"), dir.file("to-missing-dir"));
  std::filesystem::create_symlink("loop-b", dir.file("loop-a"));
  std::filesystem::create_symlink("loop-a", dir.file("loop-b"));
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {dir.file("missing/out"), "open " + dir.file("missing/out") + ": no such file or directory"},
      {dir.file("file/inner"), "open " + dir.file("file/inner") + ": not a directory"},
      {dir.file("to-missing-dir"), "open " + dir.file("to-missing-dir") + ": no such file or directory"},
      {dir.file("loop-a"), "open " + dir.file("loop-a") + ": too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(errorText(writeFile(c.path, kData, FileMode::fixed(0600), Context::background())), c.err);
  }
  EXPECT_THAT(dir.list(), ElementsAre("file", "loop-a", "loop-b", "to-missing-dir"));
}

// Points the process's standard output at `fd` for the object's lifetime.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(WriteFile, DevicesAndPipesAreWrittenIntoNeverReplacedOrChanged) {
  TempDir dir;
  const std::string device = testkit::nullDevice(dir.path());
  const struct stat deviceBefore = lstatOf(device);
  const std::string deviceLink = dir.file("to-device");
  std::filesystem::create_symlink(device, deviceLink);
  for (const std::string& path : {device, deviceLink}) {
    SCOPED_TRACE(path);
    // Fixed bits would narrow a file; a device keeps its own.
    ASSERT_EQ(errorText(writeFile(path, kData, FileMode::fixed(0600), Context::background())), "");
    const struct stat st = lstatOf(device);
    EXPECT_EQ(st.st_mode, deviceBefore.st_mode);
    EXPECT_EQ(st.st_ino, deviceBefore.st_ino);
    EXPECT_EQ(st.st_rdev, deviceBefore.st_rdev);
  }
  EXPECT_TRUE(S_ISLNK(lstatOf(deviceLink).st_mode));

  // A named pipe, directly and behind a link, read by another thread.
  for (bool viaLink : {false, true}) {
    SCOPED_TRACE(viaLink ? "link to a named pipe" : "named pipe");
    TempDir d;
    FifoReader fifo(d.file("fifo"));
    ::chmod(fifo.path().c_str(), 0640);
    std::string path = fifo.path();
    if (viaLink) {
      path = d.file("link");
      std::filesystem::create_symlink(fifo.path(), path);
    }
    const ino_t inode = lstatOf(fifo.path()).st_ino;
    const std::string big(256 * 1024, 'b');  // more than a pipe holds at once
    ASSERT_EQ(errorText(writeFile(path, big, FileMode::fixed(0600), Context::background())), "");
    EXPECT_EQ(fifo.take(), big);
    EXPECT_EQ(lstatOf(fifo.path()).st_mode, S_IFIFO | 0640);
    EXPECT_EQ(lstatOf(fifo.path()).st_ino, inode);
    EXPECT_EQ(d.list().size(), viaLink ? 2u : 1u);
  }
}

TEST(WriteFile, DevStdoutReachesWhatTheProcessWritesTo) {
  const struct stat linkBefore = lstatOf("/dev/stdout");
  {
    SCOPED_TRACE("a pipe");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Result<void> r;
    {
      StdoutTo redirect(fds[1]);
      r = writeFile("/dev/stdout", kData, FileMode::keepExisting(0600), Context::background());
    }
    ::close(fds[1]);
    ASSERT_EQ(errorText(r), "");
    std::string got(4096, '\0');
    got.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(fds[0], got.data(), got.size()))));
    ::close(fds[0]);
    EXPECT_EQ(got, kData);
  }
  {
    // As a shell's ">>" leaves it: what is there stays, the data follows.
    SCOPED_TRACE("a regular file");
    TempDir dir;
    const std::string file = dir.write("redirected", "before\n", 0644);
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Result<void> r;
    {
      StdoutTo redirect(fd);
      r = writeFile("/dev/stdout", kData, FileMode::keepExisting(0600), Context::background());
    }
    ::close(fd);
    ASSERT_EQ(errorText(r), "");
    EXPECT_EQ(dir.read("redirected"), "before\n" + kData);
    EXPECT_EQ(lstatOf(file).st_mode, S_IFREG | 0644);
    EXPECT_THAT(dir.list(), ElementsAre("redirected"));
  }
  const struct stat linkAfter = lstatOf("/dev/stdout");
  EXPECT_TRUE(S_ISLNK(linkAfter.st_mode));
  EXPECT_EQ(linkAfter.st_ino, linkBefore.st_ino);
}

TEST(WriteFile, DirectoriesSocketsAndBlockDevicesAreRefusedUntouched) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("dir"));
  std::filesystem::create_directory_symlink(dir.file("dir"), dir.file("dir-link"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir.file("sock");
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string name;
    std::string reason;
  };
  std::vector<Case> cases = {{"dir", "is a directory"}, {"dir-link", "is a directory"}, {"sock", "is a socket"}};
  // Only root makes block devices; a loop device's numbers, never opened.
  if (::mknod(dir.file("block").c_str(), S_IFBLK | 0600, ::makedev(7, 0)) == 0)
    cases.push_back({"block", "is a block device"});
  const auto before = dir.list();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const struct stat st = lstatOf(dir.file(c.name));
    EXPECT_EQ(errorText(writeFile(dir.file(c.name), kData, FileMode::keepExisting(0600), Context::background())),
              "open " + dir.file(c.name) + ": " + c.reason);
    EXPECT_EQ(lstatOf(dir.file(c.name)).st_mode, st.st_mode);
    EXPECT_EQ(lstatOf(dir.file(c.name)).st_ino, st.st_ino);
  }
  EXPECT_THAT(dir.list(), ElementsAreArray(before));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("dir")));
  ::close(sock);
}

using testkit::kNobody;

// Runs `fn` as a user who cannot add a file to a directory it does not own
// (root can: as root the child is nobody), with every write past `fileSize`
// bytes failing as on a full disk. Returns what `fn` returned.
std::string unprivileged(const std::function<std::string()>& fn, rlim_t fileSize = RLIM_INFINITY) {
  return testkit::runApart({.asNobody = true, .fileSize = fileSize}, fn);
}

// A directory like /tmp: anyone may add a file, only a file's owner (or the
// directory's) may remove or rename over it.
std::string stickyDir(const TempDir& dir) {
  ::chmod(dir.path().c_str(), 0755);
  const std::string sub = dir.file("shared");
  EXPECT_EQ(::mkdir(sub.c_str(), 0700), 0);
  EXPECT_EQ(::chmod(sub.c_str(), 01777), 0);
  return sub;
}

std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// Where the file cannot be replaced in one step, nothing else is tried: its
// old bytes stay whole whatever fails (here every write past 1 KiB, as on a
// full disk), and no temporary file is left.
TEST(WriteFile, AFileThatCannotBeReplacedInOneStepIsRefusedAndKeptWhole) {
  const std::string old = "old content that the write must leave whole\n";
  const std::string data(4096, 'n');
  constexpr rlim_t kFull = 1024;
  // What the test sets up: the path written to, the old file, and the
  // directory that must hold nothing new afterwards (empty: none).
  struct Fixture {
    std::string write, file, dir;
    int fd = -1;  // held open by the test, closed after the row
  };
  struct Case {
    const char* name;
    std::function<Fixture(const TempDir&)> make;
    std::string op, reason;
    bool asRoot = false;  // needs a second user: only when the test runs as root
    rlim_t fileSize = kFull;
  };
  // The old file, the unprivileged user's when the test runs as root.
  const auto oldFile = [&](const std::string& path, mode_t mode) {
    testkit::writeFile(path, old, mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    return path;
  };
  // The old file in a directory the user cannot add a file to (its owner is
  // root or, without root, the user has no write permission on it).
  const auto closedFile = [&](const TempDir& dir, mode_t mode) {
    const std::string sub = dir.file("closed");
    EXPECT_EQ(::mkdir(sub.c_str(), 0700), 0);
    const std::string out = oldFile(sub + "/out", mode);
    EXPECT_EQ(::chmod(sub.c_str(), 0555), 0);
    return out;
  };
  const Case cases[] = {
      {"a directory that takes a new file: the temporary one fails",
       [&](const TempDir& dir) {
         const std::string sub = dir.file("open");
         EXPECT_EQ(::mkdir(sub.c_str(), 0700), 0);
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown(sub.c_str(), kNobody, kNobody), 0);
         }
         return Fixture{sub + "/out", oldFile(sub + "/out", 0644), sub};
       },
       "write", "file too large"},
      {"a directory that takes no new file",
       [&](const TempDir& dir) {
         const std::string out = closedFile(dir, 0644);
         return Fixture{out, out, dir.file("closed")};
       },
       "open", "permission denied"},
      {"a read-only file there",
       [&](const TempDir& dir) {
         const std::string out = closedFile(dir, 0444);
         return Fixture{out, out, dir.file("closed")};
       },
       "open", "permission denied"},
      {"a link into such a directory (a shared or managed location)",
       [&](const TempDir& dir) {
         std::filesystem::create_symlink(closedFile(dir, 0600), dir.file("link"));
         return Fixture{dir.file("link"), dir.file("closed/out"), dir.file("closed")};
       },
       "open", "permission denied"},
      {"an open file unlinked since, behind /proc",
       [&](const TempDir& dir) {
         const std::string out = oldFile(dir.file("gone"), 0666);
         // Open in the writing child too, which it inherits.
         const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_GE(fd, 0);
         std::filesystem::remove(out);
         const std::string proc = "/proc/self/fd/" + std::to_string(fd);
         return Fixture{proc, proc, "", fd};
       },
       "open", "has no name it can be replaced at"},
      {"a sticky directory refusing the rename over another user's file",
       [&](const TempDir& dir) {
         const std::string out = stickyDir(dir) + "/out";
         testkit::writeFile(out, old, 0666);  // root's
         return Fixture{out, out, dir.file("shared")};
       },
       "rename", "operation not permitted", true, RLIM_INFINITY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asRoot && ::geteuid() != 0) continue;
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const Fixture f = c.make(dir);
    const struct stat before = [&] {
      struct stat st {};
      EXPECT_EQ(::stat(f.file.c_str(), &st), 0);
      return st;
    }();
    const std::string err =
        unprivileged([&] { return errorText(writeFile(f.write, data, FileMode::fixed(0600), Context::background())); },
                     c.fileSize);
    EXPECT_EQ(err, c.op + " " + f.write + ": " + c.reason);
    EXPECT_EQ(testkit::readFile(f.file), old);
    struct stat after {};
    ASSERT_EQ(::stat(f.file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    if (!f.dir.empty()) {
      EXPECT_EQ(entries(f.dir), 1u);
      ::chmod(f.dir.c_str(), 0700);
    }
    if (f.write != f.file) {
      EXPECT_TRUE(S_ISLNK(lstatOf(f.write).st_mode));
    }
    if (f.fd >= 0) ::close(f.fd);
  }
}

TEST(WriteFile, ALinkPlantedInAStickyDirectoryByAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs other users: runs as root and writes as nobody";
  constexpr uid_t kSomeoneElse = 65533;
  TempDir dir;
  const std::string shared = stickyDir(dir);
  const std::string victim = dir.write("victim", "keep me\n", 0666);
  const std::string open = dir.file("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  struct Case {
    const char* name;
    std::string target;
    uid_t owner;  // of the link
    bool refused;
  };
  const Case cases[] = {
      {"to a file", victim, kSomeoneElse, true},
      {"to nothing", open + "/planted", kSomeoneElse, true},
      {"the user's own link", open + "/mine", kNobody, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = shared + "/link";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(c.target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
    const std::string err = unprivileged([&] { return errorText(writeFile(link, kData, FileMode::fixed(0600), Context::background())); });
    EXPECT_EQ(err, c.refused ? "open " + link + ": permission denied" : "");
    EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
    EXPECT_EQ(std::filesystem::exists(c.target) && c.target != victim, !c.refused);
  }
  EXPECT_EQ(testkit::readFile(victim), "keep me\n");
  EXPECT_EQ(lstatOf(victim).st_mode, S_IFREG | 0666);
}

}  // namespace
}  // namespace ondrik::fsx
