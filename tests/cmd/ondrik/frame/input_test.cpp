// "-" reads the stream the run was given through its descriptor, whatever
// stream that is: what came before its end, and a wait for more that ends
// with the run.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <thread>

#include <gtest/gtest.h>

#include "cmd/ondrik/frame/input.h"

namespace ondrik::commands {
namespace {

using namespace std::chrono_literals;

TEST(NamedInput, StandardInputIsTheGivenStreamsDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  __gnu_cxx::stdio_filebuf<char> buf(fds[0], std::ios::in);
  std::istream in(&buf);
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  Context ctx = Context::background().withCancel();
  // The writer stays until the run is cancelled and leaves after: a read
  // that does not wait beside the run reads "abc" to the pipe's end.
  std::thread writer([&ctx, w = fds[1]] {
    std::this_thread::sleep_for(100ms);
    ctx.cancel();
    std::this_thread::sleep_for(300ms);
    ::close(w);
  });
  auto got = readNamedInput(ctx, in, "-", InputSpec{"--payload-file"});
  writer.join();
  ASSERT_FALSE(got.has_value()) << *got;
  EXPECT_EQ(got.error().text(), "--payload-file: read stdin: context canceled");
}

}  // namespace
}  // namespace ondrik::commands
