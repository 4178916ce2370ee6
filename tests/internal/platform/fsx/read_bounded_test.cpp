#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "internal/platform/fsx/fs.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik::fsx {
namespace {

// A writer that has written and closed before the reader looks at the pipe
// again: its bytes are in the pipe and must be read, not waited past.
TEST(ReadBoundedPath, APipeWhoseWriterAlreadyLeftIsReadAtOnce) {
  testkit::TempDir dir("fsx-fifo");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Another reader keeps the pipe alive while the writer comes and goes.
  const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(keeper, 0);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "token\n", 6), 6);
  ::close(writer);
  auto read = std::async(std::launch::async, [&fifo] { return readBoundedPath(fifo, 64, Context::background()); });

  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Unblock a reader waiting for another writer before failing.
    const int late = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (late >= 0) ::close(late);
    ADD_FAILURE() << "the read waited for a second writer";
  }
  auto got = read.get();
  ::close(keeper);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, "token\n");
}

}  // namespace
}  // namespace ondrik::fsx
