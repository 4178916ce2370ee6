// The real executable: it does not link gRPC, finds the signing client
// library next to itself, keeps gRPC's own logging off standard error, takes
// its proxy from its own environment by the tool's rule, and ends a call
// that is never answered at the first interrupt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/cmd/ondrik/commands/signing/connect_proxy.h"
#include "tests/cmd/ondrik/commands/signing/fake_signer.h"
#include "tests/testkit/process.h"

namespace ondrik {
namespace {

using signingtest::FakeSigner;
using signingtest::SignerAnswer;

using testkit::Spawned;
using testkit::waitExit;

void spawn(Spawned& s, const std::vector<std::string>& args, std::vector<std::string> env) {
  testkit::spawn(s, ONDRIK_EXE, args, std::move(env));
}

// gRPC at its most talkative: every trace and debug line it has.
const std::vector<std::string> kChattyGrpc = {"GRPC_VERBOSITY=DEBUG", "GRPC_TRACE=all", "NO_PROXY=127.0.0.1",
                                              "no_proxy=127.0.0.1"};

TEST(SigningExecutable, DoesNotLinkGrpc) {
  const std::string out = testkit::linkedLibraries(ONDRIK_EXE);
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

// An endpoint with a user part, from the flag or the environment, is
// refused before gRPC sees it, never with the password.
TEST(SigningExecutable, AnEndpointsPasswordNeverReachesTheLine) {
  const std::string endpoint = "dns://alice:SignerPw123@127.0.0.1:53/host:1";
  const std::vector<std::string> env{"NO_PROXY=127.0.0.1", "no_proxy=127.0.0.1"};
  auto withEndpoint = env;
  withEndpoint.push_back("KORVANE_SIGNER_ENDPOINT=" + endpoint);
  Spawned fromFlag, fromEnv;
  spawn(fromFlag, {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2", "--signer-endpoint", endpoint},
        env);
  spawn(fromEnv, {"signing", "close", "--scope", "platform", "--old", "k1", "--new", "k2"}, withEndpoint);
  for (auto [s, from] : {std::pair{&fromFlag, "--signer-endpoint"}, std::pair{&fromEnv, "KORVANE_SIGNER_ENDPOINT"}}) {
    EXPECT_EQ(waitExit(*s), 2);
    EXPECT_EQ(s->out(), "");
    EXPECT_EQ(s->err(),
              fmt::format("ondrik: signing: {} must not carry a user part: \"dns://***@127.0.0.1:53/host:1\"\n", from));
  }
}

TEST(SigningExecutable, ItsEnvironmentsHttpsProxyCarriesTheCall) {
  struct Case {
    const char* name;
    std::string var;  // set to the proxy's URL
    bool tunnelled;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", "HTTPS_PROXY", true},
      // gRPC's own choice, were it to look.
      {"grpc_proxy", "grpc_proxy", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    signingtest::ConnectProxy proxy;
    const std::string port = signer.endpoint().substr(signer.endpoint().rfind(':') + 1);
    Spawned s;
    spawn(s, {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"},
          {c.var + "=http://" + proxy.address(), "KORVANE_SIGNER_ENDPOINT=signer.test:" + port});
    EXPECT_EQ(waitExit(s), c.tunnelled ? 0 : 1) << s.err();
    std::vector<std::string> lines;
    for (const auto& r : proxy.requests()) lines.push_back(r.line);
    if (c.tunnelled) {
      EXPECT_THAT(lines, ::testing::ElementsAre("CONNECT signer.test:" + port + " HTTP/1.1"));
      EXPECT_EQ(signer.calls().size(), 1u);
    } else {
      EXPECT_THAT(lines, ::testing::IsEmpty());
      EXPECT_THAT(s.err(), ::testing::StartsWith("ondrik: rpc error: code = Unavailable desc = "));
    }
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
  ::kill(s.pid, SIGINT);
  EXPECT_EQ(waitExit(s), 1);
  // Cancelled, not ended by the call's deadline.
  EXPECT_EQ(s.err(), "ondrik: rpc error: code = Canceled desc = context canceled\n");
  EXPECT_EQ(s.out(), "");
  EXPECT_TRUE(signer.waitForCancel());
}

}  // namespace
}  // namespace ondrik
