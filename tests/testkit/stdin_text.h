// A run's standard input that holds a given text: an unlinked file read
// through its descriptor, the way the program reads its own standard input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <istream>
#include <stdexcept>
#include <string_view>

namespace ondrik::testkit {

class StdinText {
 public:
  explicit StdinText(std::string_view text) : buf_(holding(text), std::ios::in), in_(&buf_) {}
  StdinText(const StdinText&) = delete;
  StdinText& operator=(const StdinText&) = delete;

  std::istream& stream() { return in_; }

 private:
  static int holding(std::string_view text) {
    const int fd = ::memfd_create("ondrik-stdin", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n <= 0) throw std::runtime_error("writing the standard input failed");
      at += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
  }

  __gnu_cxx::stdio_filebuf<char> buf_;  // closes the descriptor
  std::istream in_;
};

}  // namespace ondrik::testkit
