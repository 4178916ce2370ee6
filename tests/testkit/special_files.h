// Files that are not regular ones, for tests of what a writer or a reader
// does with them: a named pipe drained by a thread, whether a pipe is held
// open, a null device. Header-only, like temp_dir.h.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace ondrik::testkit {

// A named pipe at `path` and a reader that collects everything written into
// it until its writer closes. The read end is open from the start, so a
// writer's open does not wait; a pipe that nobody writes to does not hang
// the test: take() gives up on it.
class FifoReader {
 public:
  explicit FifoReader(std::string path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "open " << path_;
    thread_ = std::thread([this] { drain(); });
  }
  ~FifoReader() { (void)take(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  const std::string& path() const { return path_; }
  // What was read; call once the writer is done.
  const std::string& take() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return data_;
  }

 private:
  void drain() {
    char buf[65536];
    for (;;) {
      // Asked before the wait: take() asks once the writer is done, so what
      // it left in the pipe is read then without waiting for more, even when
      // this thread was held up past the whole write.
      const bool asked = stop_;
      struct pollfd p {fd_, POLLIN, 0};
      // Before any writer came the pipe reports nothing; after the last one
      // left it reports a hang-up once it is empty.
      if (::poll(&p, 1, asked ? 0 : 50) > 0) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
          data_.append(buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0 && (p.revents & POLLHUP)) return;
      }
      if (asked) return;
    }
  }

  std::string path_;
  int fd_ = -1;
  std::string data_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether this process holds `path` open on some descriptor (a run on
// another thread that has opened the named pipe it waits on, say).
inline bool openHere(const std::string& path) {
  std::error_code ec;
  const auto wanted = std::filesystem::weakly_canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkEc;
    const auto target = std::filesystem::read_symlink(fd.path(), linkEc);
    if (!linkEc && target == wanted) return true;
  }
  return false;
}

// A character device that discards what is written to it. As root a test
// makes its own in `dir` (a faulty writer would otherwise replace the
// machine's /dev/null); elsewhere /dev/null itself, which an unprivileged
// writer cannot replace.
inline std::string nullDevice(const std::string& dir) {
  const std::string own = dir + "/null";
  if (::geteuid() == 0 && ::mknod(own.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    ::chmod(own.c_str(), 0666);
    return own;
  }
  return "/dev/null";
}

}  // namespace ondrik::testkit
