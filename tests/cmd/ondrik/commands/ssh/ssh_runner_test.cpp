// The ssh command's runner seam, the default runner on its own, and the
// child's environment.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/commands/ssh.h"
#include "tests/cmd/ondrik/commands/ssh/fixture.h"
#include "tests/testkit/fake_control_plane.h"

namespace ondrik {
namespace {

using commands::errSSHBinaryMissing;
using commands::sshDefaultExec;
using commands::sshExecInput;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using sshtest::issuedJson;
using sshtest::kEndpoint;
using sshtest::kRevealLines;
using sshtest::kSessionsPath;
using sshtest::kToken;
using sshtest::runWithRunner;
using sshtest::sshArgs;
using testkit::FakeControlPlane;
using testkit::json;

const std::string kTokenEntry = "ONDRIK_SESSION_TOKEN=" + std::string(kToken);

TEST(SSHRunner, ASubstitutedRunnerGetsTheInputInsteadOfTheClient) {
  FakeControlPlane api;
  api.on("POST", kSessionsPath, json(201, issuedJson()));
  // Filled by the runner and examined after the run, so it must be declared outside the lambda.
  sshExecInput seen;
  auto res = runWithRunner(api, sshArgs({"--reveal-secrets"}), {{"PATH", "/opt/tools/bin:/usr/bin"}},
                           [&](const sshExecInput& in) -> Result<void> {
                             seen = in;
                             *in.Stdout << "runner out\n";
                             *in.Stderr << "runner err\n";
                             return ok();
                           });
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_THAT(seen.Argv, ElementsAre("ssh", std::string(kEndpoint)));
  ASSERT_FALSE(seen.Env.empty());
  EXPECT_EQ(seen.Env.back(), kTokenEntry);
  // Stops one short of the end, since the last entry is the one that must hold the token. Writing
  // i + 1 < size() avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < seen.Env.size(); ++i) EXPECT_THAT(seen.Env[i], Not(HasSubstr(kToken)));
  // Compares addresses: the runner must be given the process's input stream itself, not a copy of
  // its contents.
  EXPECT_EQ(seen.Stdin, &std::cin);
  // The run's PATH is passed on as text, so the lookup is left to the runner.
  EXPECT_EQ(seen.SearchPath, "/opt/tools/bin:/usr/bin");
  // The run's own streams, the reveal lines before the runner's first word.
  EXPECT_EQ(res.out, "runner out\n");
  EXPECT_EQ(res.err, kRevealLines + "runner err\n");
}

TEST(SSHRunner, RunnerErrorsAreClassifiedByTheirChain) {
  struct Case {
    const char* name;
    Error err;
    int status;
    std::string text;
  };
  // The first row wraps the missing-client error, so a comparison with the outermost error alone
  // would not recognise it; its own text, "lookup" included, gives way to the install hint. The
  // other two keep their text behind "exec:" and differ only in status, 2 for invalid input and 1
  // for anything plain.
  const Case cases[] = {
      {"missing client, wrapped", wrap(errSSHBinaryMissing, "lookup"), 2,
       "ondrik: ssh: local ssh client not found; install it and ensure it is on PATH\n"},
      {"input validation", commands::NewInputValidationError("bad destination"), 2,
       "ondrik: ssh: exec: bad destination\n"},
      {"plain", newError("boom"), 1, "ondrik: ssh: exec: boom\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runWithRunner(api, sshArgs(), {}, [&](const sshExecInput&) -> Result<void> { return fail(c.err); });
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.err, c.text);
  }
}

TEST(SSHRunner, AnEndpointThatReadsAsAnOptionStartsNoClient) {
  struct Case {
    // Pasted into the JSON answer as it stands, so the text includes the member's name and its
    // trailing comma.
    std::string endpointKey;
    std::string err;  // empty: the runner gets the endpoint
  };
  const Case cases[] = {
      {R"("listener_endpoint":"-oProxyCommand=touch /tmp/pwned",)",
       R"(ondrik: ssh: issued session carried a listener endpoint beginning with "-": "-oProxyCommand=touch /tmp/pwned")"
       "\n"},
      {R"("listener_endpoint":"-",)", R"(ondrik: ssh: issued session carried a listener endpoint beginning with "-": "-")"
                                      "\n"},
      {R"("listener_endpoint":"--\u001b[2J",)",
       R"(ondrik: ssh: issued session carried a listener endpoint beginning with "-": "--\x1b[2J")"
       "\n"},
      // The token the same answer issues is masked in the line.
      {fmt::format(R"("listener_endpoint":"-x {}",)", kToken),
       R"(ondrik: ssh: issued session carried a listener endpoint beginning with "-": "-x ***")"
       "\n"},
      {R"("listener_endpoint":"node-1.example:22",)", ""},
      {R"("listener_endpoint":" -oX=y",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpointKey);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson(c.endpointKey)));
    bool started = false;
    // Revealing is on, so the exact error text below also shows that the endpoint is checked
    // before the token would be printed.
    auto res = runWithRunner(api, sshArgs({"--reveal-secrets"}), {}, [&](const sshExecInput&) -> Result<void> {
      started = true;
      return ok();
    });
    // One request even in the refused rows, because the endpoint is known only from the answer.
    EXPECT_EQ(api.requests().size(), 1u);
    if (c.err.empty()) {
      EXPECT_EQ(res.status, 0) << res.err;
      EXPECT_TRUE(started);
      continue;
    }
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);  // and no token line
    EXPECT_EQ(res.out, "");
    EXPECT_FALSE(started);
  }
}

TEST(SSHRunner, TheRegistryHoldsOneRunnerPerCommandObject) {
  auto a = commands::NewSSHCmd();
  auto b = commands::NewSSHCmd();
  ASSERT_TRUE(static_cast<bool>(commands::sshExecFor(a.get())));
  ASSERT_TRUE(static_cast<bool>(commands::sshExecFor(b.get())));
  cli::Command other("other");
  EXPECT_FALSE(static_cast<bool>(commands::sshExecFor(&other)));

  // Replaces the runner under a's address only; b is asked afterwards to show that its entry did
  // not change.
  commands::sshRunnerRegistry().store(a.get(), [](const sshExecInput&) -> Result<void> { return failf("mine"); });
  EXPECT_EQ(commands::sshExecFor(a.get())(sshExecInput{}).error().text(), "mine");
  // b keeps the default runner, which finds nothing without a program name.
  EXPECT_TRUE(is(commands::sshExecFor(b.get())(sshExecInput{}).error(), errSSHBinaryMissing));

  // A destroyed command's entry goes with it: trees built one after another
  // in one process do not pile up runners.
  const cli::Command* gone = a.get();
  a.reset();
  EXPECT_FALSE(static_cast<bool>(commands::sshExecFor(gone)));
  EXPECT_TRUE(static_cast<bool>(commands::sshExecFor(b.get())));
}

// --- the default runner on its own ------------------------------------------

TEST(SSHDefaultExec, RunsTheProgramWithExactlyItsEnvironmentAndStreams) {
  sshtest::TempDir dir;
  const std::string prog = dir.path() + "/client";
  sshtest::writeFile(prog,
                     "#!/bin/sh\ncat /proc/$$/environ > '" + dir.path() + "/env'\n"
                     "printf '[%s]' \"$@\"\nread line\nprintf 'got %s\\n' \"$line\" >&2\nexit 0\n",
                     0755);
  std::istringstream in("typed line\n");
  std::ostringstream out;
  std::ostringstream err;
  sshExecInput input;
  // The first word is the name to search for and reaches the script as $0, so "$@" holds the other
  // three. Each of them would change or split if a shell read it.
  input.Argv = {"client", "a b", "$HOME", "; rm -rf /"};
  // There is no PATH among these, so the script's cat is found by the shell's own default.
  input.Env = {"ONE=1", "ONDRIK_SESSION_TOKEN=t"};
  // String streams have no descriptor a child could inherit, so the runner has to carry the data
  // between them and the client.
  input.Stdin = &in;
  input.Stdout = &out;
  input.Stderr = &err;
  // The first entry does not exist; the search must go on to the second.
  input.SearchPath = "/nonexistent:" + dir.path();
  auto r = sshDefaultExec(input);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // Each word one argument, nothing expanded by a shell.
  EXPECT_EQ(out.str(), "[a b][$HOME][; rm -rf /]");
  EXPECT_EQ(err.str(), "got typed line\n");
  std::ifstream envFile(dir.path() + "/env", std::ios::binary);
  std::string env((std::istreambuf_iterator<char>(envFile)), std::istreambuf_iterator<char>());
  // The NULs are added as single characters because a string literal would be cut at the first
  // one. Equality shows that no variable was added and the order was kept.
  EXPECT_EQ(env, std::string("ONE=1") + '\0' + "ONDRIK_SESSION_TOKEN=t" + '\0');
}

TEST(SSHDefaultExec, TheProcessOwnStreamsAreHandedOverAsTheyAre) {
  sshtest::TempDir dir;
  const std::string prog = dir.path() + "/client";
  sshtest::writeFile(prog, "#!/bin/sh\necho straight to the descriptor\n", 0755);
  const std::string captured = dir.path() + "/stdout";
  // Text still buffered from earlier would otherwise land in the captured file after the switch.
  std::cout.flush();
  const int saved = ::dup(STDOUT_FILENO);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  sshExecInput input;
  // A full path with SearchPath left empty: a name that contains slashes needs no search.
  input.Argv = {prog};
  input.Env = {"PATH=/usr/bin:/bin"};
  input.Stdin = &std::cin;
  input.Stdout = &std::cout;
  input.Stderr = &std::cerr;
  // Descriptor 1 is put back straight after this call and before the result is checked, so that a
  // failure is reported on the real output.
  auto r = sshDefaultExec(input);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  std::ifstream f(captured);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "straight to the descriptor\n");
}

TEST(SSHDefaultExec, Failures) {
  sshtest::TempDir dir;
  // Executable but with neither a "#!" line nor a binary format, so the kernel refuses to run it.
  sshtest::writeFile(dir.path() + "/garbage", "this is not a program\n", 0755);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool missing;
    std::string text;
  };
  const Case cases[] = {
      {"no program name", {}, true, "local ssh client not found on PATH"},
      {"not on the search path", {"no-such-client"}, true, "local ssh client not found on PATH"},
      {"cannot be started", {"garbage"}, false, "fork/exec " + dir.path() + "/garbage: exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sshExecInput input;
    input.Argv = c.argv;
    input.SearchPath = dir.path();
    std::ostringstream sink;
    input.Stdout = &sink;
    input.Stderr = &sink;
    auto r = sshDefaultExec(input);
    ASSERT_FALSE(r.has_value());
    // A program that was found but could not be started must not count as missing, or the user
    // would be told to install a client that is there.
    EXPECT_EQ(is(r.error(), errSSHBinaryMissing), c.missing);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(SSHChildEnv, DropsTheBearerAndAnyOldSessionTokenAndPutsTheTokenLast) {
  // Names are compared whole: KORVANE_TOKEN_FILE and KORVANE_TOKENX only begin like the bearer's
  // variable and stay. The last entry has no "=" at all and still counts as an old session token.
  const std::vector<std::string> parent = {"HOME=/home/a",         "KORVANE_TOKEN=bearer", "ONDRIK_SESSION_TOKEN=old",
                                           "KORVANE_TOKEN_FILE=/run/t", "KORVANE_TOKENX=kept",  "TERM=xterm",
                                           "ONDRIK_SESSION_TOKEN"};
  EXPECT_THAT(commands::sshChildEnv(parent, "new"),
              ElementsAre("HOME=/home/a", "KORVANE_TOKEN_FILE=/run/t", "KORVANE_TOKENX=kept", "TERM=xterm",
                          "ONDRIK_SESSION_TOKEN=new"));
  EXPECT_THAT(commands::sshChildEnv({}, "t"), ElementsAre("ONDRIK_SESSION_TOKEN=t"));
}

}  // namespace
}  // namespace ondrik
