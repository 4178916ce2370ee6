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
TEST(Read, APipeWhoseWriterAlreadyLeftIsReadAtOnce) {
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
  auto reading = std::async(std::launch::async, [&fifo] { return read(Context::background(), Source::file(fifo), {.limit = 64}); });

  if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Unblock a reader waiting for another writer before failing.
    const int late = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (late >= 0) ::close(late);
    ADD_FAILURE() << "the read waited for a second writer";
  }
  auto got = reading.get();
  ::close(keeper);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, "token\n");
}

// The combinations of source and options the callers' own tests do not
// reach. The run is cancelled before each read, so a refusal that waited
// for a pipe's writer first shows as "context canceled" instead of hanging.
TEST(Read, TheOptionsDecideWhatIsReadAndWhatRefused) {
  testkit::TempDir dir("fsx-read");
  const std::string file = dir.write("file", "text\n");
  const std::string link = dir.file("link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Context ctx = Context::background().withCancel();
  ctx.cancel();

  struct Case {
    const char* name;
    std::string path;
    bool byDescriptor;  // opened here and handed over, else Source::file
    ReadOptions opts;
    std::string want;  // the text read, or the error's
  };
  const Case cases[] = {
      {"a link followed", link, false, {.limit = 64}, "text\n"},
      {"a link refused", link, false, {.limit = 64, .links = Links::Refuse},
       "open " + link + ": too many levels of symbolic links"},
      {"a plain file where links are refused", file, false, {.limit = 64, .links = Links::Refuse}, "text\n"},
      {"a file of exactly the limit", file, false, {.limit = 5}, "text\n"},
      {"a pipe where only a regular file is taken", fifo, false, {.limit = 64, .accept = Accept::RegularFile},
       "read " + fifo + ": not a regular file"},
      {"a descriptor the caller owns", file, true, {.limit = 64, .accept = Accept::RegularFile}, "text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> got = std::string();
    if (c.byDescriptor) {
      const int fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      got = read(ctx, Source::descriptor(fd, "caller's"), c.opts);
      // Still the caller's to close.
      EXPECT_EQ(::close(fd), 0);
    } else {
      got = read(ctx, Source::file(c.path), c.opts);
    }
    EXPECT_EQ(got.has_value() ? *got : got.error().text(), c.want);
  }
}

}  // namespace
}  // namespace ondrik::fsx
