// The kit's seam scopes: what a test swaps holds inside the scope and the
// program's own is back after it, so no swap leaks into the next test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/commands/ssh.h"
#include "cmd/ondrik/commands/tcp_forward.h"
#include "cmd/ondrik/internal/signer/signer.h"
#include "tests/testkit/seams.h"

namespace ondrik::testkit {
namespace {

using SshFn = Result<void> (*)(const commands::sshExecInput&);
using ForwardFn = Result<void> (*)(const commands::tcpForwardRunInput&);

// Named functions rather than lambdas, so that startsWith can get their address back out of the
// stored function object and compare it. They are never called here.
Result<void> fakeSsh(const commands::sshExecInput&) { return ok(); }
Result<void> fakeForward(const commands::tcpForwardRunInput&) { return ok(); }

// The runner a freshly built command runs with, once the kit has stored the
// scope's as runCli does.
template <class Fn, class Make, class Lookup>
Fn startsWith(Make make, Lookup lookup) {
  // Must stay alive through the lookup, which finds the runner by this command's address.
  auto cmd = make();
  storeScopedRunners(*cmd);
  auto fn = lookup(cmd.get());
  // target() gives null unless the stored callable has exactly the type Fn. The null is passed on,
  // so a runner of another type fails the comparison in the test instead of being dereferenced.
  const Fn* target = fn.template target<Fn>();
  return target != nullptr ? *target : nullptr;
}

// Building a command registers the program's own runner, and storeScopedRunners replaces it only
// while a scope has set one. The second pair therefore builds fresh commands after the scopes have
// closed and expects the default runners.
TEST(Seams, ACommandBuiltInTheScopeRunsTheTestsRunnerAndOneBuiltAfterTheProgramsOwn) {
  {
    WithSshRunner ssh(fakeSsh);
    WithTcpForwardRunner forward(fakeForward);
    EXPECT_EQ(startsWith<SshFn>(commands::NewSSHCmd, commands::sshExecFor), &fakeSsh);
    EXPECT_EQ(startsWith<ForwardFn>(commands::NewTCPForwardCmd, commands::tcpForwardRunFor), &fakeForward);
  }
  EXPECT_EQ(startsWith<SshFn>(commands::NewSSHCmd, commands::sshExecFor), &commands::sshDefaultExec);
  EXPECT_EQ(startsWith<ForwardFn>(commands::NewTCPForwardCmd, commands::tcpForwardRunFor),
            &commands::tcpForwardDefaultRun);
}

TEST(Seams, TheClockTheOptionsAndTheDialerComeBackAfterTheScope) {
  const auto* realDial = commands::signerDialFunc().target<decltype(&signer::dialSignerClient)>();
  ASSERT_NE(realDial, nullptr);
  {
    auto clock = commands::RealClock();
    WithLoginClock onClock(clock);
    WithSupportOptions withOpts({.Now = [] { return std::chrono::system_clock::time_point(); }});
    WithSignerDial dial([](const Context&, const std::string&, const EnvLookup&, std::chrono::milliseconds)
                            -> Result<std::unique_ptr<signer::SignerServiceClient>> { return failf("test"); });
    // Compares the pointer, not the behaviour, so an ordinary RealClock is enough to recognise the
    // swap.
    EXPECT_EQ(commands::loginClockSeam().get(), clock);
    EXPECT_TRUE(static_cast<bool>(commands::supportOptsSeam().get().Now));
    // The lambda's type differs from the dialer's function pointer type, so target() is null for
    // as long as the swap holds.
    EXPECT_EQ(commands::signerDialFunc().target<decltype(&signer::dialSignerClient)>(), nullptr);
  }
  // Outside the scopes these seams hold a null clock and options with an empty Now, which is the
  // state that must come back.
  EXPECT_EQ(commands::loginClockSeam().get(), nullptr);
  EXPECT_FALSE(static_cast<bool>(commands::supportOptsSeam().get().Now));
  const auto* after = commands::signerDialFunc().target<decltype(&signer::dialSignerClient)>();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(*after, *realDial);
}

// Covers both directions, a set variable removed and an unset one given a value, with a second
// scope nested inside. Scopes close in reverse order and each puts back what it found: "inner"
// gives way to "outer", and then the variable is gone again.
TEST(Seams, TheProcessEnvironmentIsPutBackAsItWas) {
  ::setenv("ONDRIK_SEAMS_SET", "before", 1);
  ::unsetenv("ONDRIK_SEAMS_UNSET");
  {
    WithProcessEnv outer({{"ONDRIK_SEAMS_SET", std::nullopt}, {"ONDRIK_SEAMS_UNSET", "outer"}});
    {
      WithProcessEnv inner("ONDRIK_SEAMS_UNSET", "inner");
      EXPECT_STREQ(std::getenv("ONDRIK_SEAMS_UNSET"), "inner");
    }
    // The inner scope did not name this variable, so the outer removal still holds after it
    // closes.
    EXPECT_EQ(std::getenv("ONDRIK_SEAMS_SET"), nullptr);
    EXPECT_STREQ(std::getenv("ONDRIK_SEAMS_UNSET"), "outer");
  }
  EXPECT_STREQ(std::getenv("ONDRIK_SEAMS_SET"), "before");
  // A variable that was absent before is removed again, not left behind as an empty string.
  EXPECT_EQ(std::getenv("ONDRIK_SEAMS_UNSET"), nullptr);
  ::unsetenv("ONDRIK_SEAMS_SET");
}

}  // namespace
}  // namespace ondrik::testkit
