// The one poll loop of the waits on descriptors: what ends it and how it
// fails.
#include "internal/platform/fsx/wait.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "internal/platform/fsx/fs.h"

namespace ondrik::fsx {
namespace {

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read = UniqueFd(ends[0]);
    write = UniqueFd(ends[1]);
  }
  UniqueFd read, write;
};

TEST(WaitForAny, EndsOnTheReadyDescriptorAndGivesTheListBack) {
  Pipe idle, ready;
  ASSERT_EQ(::write(ready.write.get(), "x", 1), 1);
  const Context ctx = Context::background().withCancel();
  std::vector<pollfd> fds{{idle.read.get(), POLLIN, 0}, {ready.read.get(), POLLIN, 0}};
  ASSERT_TRUE(waitForAny(ctx, fds, "wait", "output").has_value());
  ASSERT_EQ(fds.size(), 2u);
  EXPECT_EQ(fds[0].revents, 0);
  EXPECT_EQ(fds[1].revents, POLLIN);

  ctx.cancel();
  auto cancelled = waitForAny(ctx, fds, "wait", "output");
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().text(), "wait output: context canceled");
  EXPECT_TRUE(is(cancelled.error(), ErrCanceled));
}

// poll refuses more descriptors than the process may hold open: the wait
// fails with the reason, where the output pump once took it for the end of
// the output.
TEST(WaitForAny, AFailedPollIsAnError) {
  Pipe idle;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for every descriptor the process and its sanitizers hold, and one
  // entry more than that to poll.
  constexpr rlim_t kLimit = 256;
  ASSERT_GE(saved.rlim_max, kLimit);
  rlimit low = saved;
  low.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<pollfd> fds(kLimit + 1, pollfd{idle.read.get(), POLLIN, 0});
  auto waited = waitForAny(Context::background(), fds, "wait", "output");
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().text(), "wait output: invalid argument");
  EXPECT_EQ(fds.size(), kLimit + 1);
}

}  // namespace
}  // namespace ondrik::fsx
