// The real executable under a signal: the first interrupt cancels the run,
// which ends through the normal path with status 1 and the cancellation in
// its line.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/testkit/temp_dir.h"

extern char** environ;

namespace {

#ifdef ONDRIK_EXE
TEST(Signals, InterruptCancelsARequestInFlight) {
  // A listener that never answers: the kernel completes the handshake, the
  // request is sent and waits for an answer that never comes.
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(lfd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string server = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const ondrik::testkit::TempDir dir("ondrik-signal");
  const std::string errPath = dir.file("stderr");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string exe = ONDRIK_EXE;
  std::string a1 = "--server", a3 = "whoami";
  char* argv[] = {exe.data(), a1.data(), const_cast<char*>(server.c_str()), a3.data(), nullptr};
  std::string home = "HOME=" + dir.path(), token = "KORVANE_TOKEN=secret-token", noProxy = "NO_PROXY=*";
  char* envp[] = {home.data(), token.data(), noProxy.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&fa);

  // Wait until the request's connection is queued on the listener (the run
  // context and its signal watch exist by then), however slow the start.
  pollfd pfd{lfd, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 30000), 1) << "the command never connected";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(lfd);

  ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal instead of exiting";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The interrupt ended the wait: the server never answers, and the run's
  // time limit would end it as a deadline instead.
  const std::string err = ondrik::testkit::readFile(errPath);
  EXPECT_NE(err.find("context canceled"), std::string::npos) << err;
  EXPECT_EQ(err.find("secret-token"), std::string::npos);
  EXPECT_EQ(err.rfind("ondrik: ", 0), 0u) << err;
}
#endif

}  // namespace
