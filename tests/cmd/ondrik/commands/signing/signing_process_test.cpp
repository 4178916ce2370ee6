// The real executable: it does not link gRPC, finds the signing client
// library next to itself, keeps gRPC's own logging off standard error, and
// ends a call that is never answered at the first interrupt.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/signing/fake_signer.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using signingtest::FakeSigner;
using signingtest::SignerAnswer;

struct Spawned {
  pid_t pid = -1;
  testkit::TempDir dir{"ondrik-signing-exe"};
  std::string out() const { return dir.read("stdout"); }
  std::string err() const { return dir.read("stderr"); }
};

// Starts the executable with `args` and exactly `env`, its output into files.
void spawn(Spawned& s, const std::vector<std::string>& args, std::vector<std::string> env) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, s.dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, s.dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv{ONDRIK_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("HOME=" + s.dir.path());
  std::vector<char*> a, e;
  for (auto& x : argv) a.push_back(x.data());
  a.push_back(nullptr);
  for (auto& x : env) e.push_back(x.data());
  e.push_back(nullptr);
  ASSERT_EQ(::posix_spawn(&s.pid, ONDRIK_EXE, &fa, nullptr, a.data(), e.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
}

int waitExit(const Spawned& s) {
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal instead of exiting";
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// gRPC at its most talkative: every trace and debug line it has.
const std::vector<std::string> kChattyGrpc = {"GRPC_VERBOSITY=DEBUG", "GRPC_TRACE=all", "NO_PROXY=127.0.0.1",
                                              "no_proxy=127.0.0.1"};

TEST(SigningExecutable, DoesNotLinkGrpc) {
  FILE* p = ::popen(("ldd '" + std::string(ONDRIK_EXE) + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ASSERT_EQ(::pclose(p), 0) << out;
  EXPECT_THAT(out, ::testing::HasSubstr("libc.so"));
  for (const char* lib : {"grpc", "protobuf", "absl", "gpr"})
    EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr(lib)));
}

TEST(SigningExecutable, AnswersWithOnlyItsOwnLines) {
  struct Case {
    const char* name;
    SignerAnswer answer;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"success", signingtest::rotation("k1", "k2", signingtest::Stamp{1781869312, 0}, std::nullopt), 0,
       "SCOPE     OLD_KEY_ID  NEW_KEY_ID  OPENED_AT             CLOSES_AT\n"
       "platform  k1          k2          2026-06-19T11:41:52Z  1970-01-01T00:00:00Z\n",
       ""},
      {"invalid argument", signingtest::failing(3, "bad key id"), 2, "", "ondrik: bad key id\n"},
      {"permission denied", signingtest::failing(7, "no"), 1, "",
       "ondrik: rpc error: code = PermissionDenied desc = no\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    signer.answerOpen(c.answer);
    Spawned s;
    auto env = kChattyGrpc;
    env.push_back("KORVANE_SIGNER_ENDPOINT=" + signer.endpoint());
    spawn(s, {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"}, env);
    EXPECT_EQ(waitExit(s), c.status);
    EXPECT_EQ(s.out(), c.out);
    EXPECT_EQ(s.err(), c.err);
    EXPECT_EQ(signer.calls().size(), 1u);
  }
}

TEST(SigningExecutable, AnInterruptEndsACallThatIsNeverAnswered) {
  FakeSigner signer;
  signer.answerOpen(signingtest::hanging());
  Spawned s;
  auto env = kChattyGrpc;
  env.push_back("KORVANE_SIGNER_ENDPOINT=" + signer.endpoint());
  spawn(s, {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"}, env);
  ASSERT_TRUE(signer.waitForCalls(1, std::chrono::seconds(30))) << s.err();
  const auto sent = std::chrono::steady_clock::now();
  ::kill(s.pid, SIGINT);
  EXPECT_EQ(waitExit(s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
  EXPECT_EQ(s.err(), "ondrik: rpc error: code = Canceled desc = context canceled\n");
  EXPECT_EQ(s.out(), "");
  EXPECT_TRUE(signer.waitForCancel());
}

}  // namespace
}  // namespace ondrik
