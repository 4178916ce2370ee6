// ssh end to end: the fake control plane issues the session, a fake ssh
// client on the run's PATH records what it was started with.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/ssh/fixture.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/issued_session.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/process_env.h"

namespace ondrik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using sshtest::FakeBehaviour;
using sshtest::FakeSsh;
using sshtest::issuedJson;
using sshtest::kEndpoint;
using sshtest::kRevealLines;
using sshtest::kSessionsPath;
using sshtest::kToken;
using sshtest::sshArgs;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kTokenEntry = "ONDRIK_SESSION_TOKEN=" + std::string(kToken);

// Counts entries, not occurrences, and matches anywhere in an entry, so a secret copied into the
// value of some unrelated variable is found too.
std::size_t entriesHolding(const std::vector<std::string>& env, std::string_view needle) {
  return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.find(needle) != e.npos; });
}

TEST(SSH, StartsTheClientWithTheEndpointAloneAndTheTokenLastInItsEnvironment) {
  // The tool's own bearer token and a stale session token in the run's
  // environment must not reach the client; the process's own environment
  // is not consulted at all.
  testkit::WithProcessEnv outside("ONDRIK_OUTSIDE_RUN", "process-only");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Both rows must end in the same request. The second gives the ids without dashes and as an
  // upper-case URN, and the checks below still expect the plain lower-case dashed form in path and
  // body.
  const Case cases[] = {
      {"canonical identifiers", sshArgs()},
      {"other UUID forms, json output",
       {"--output", "json", "ssh", "--project-id", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B", "--resource-id",
        "urn:uuid:7D444840-9DC0-11D1-B245-5FFDCE74FAD2", "--login-user", "alice"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSsh ssh;
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runCli(api, c.args, {{"PATH", ssh.searchPath()},
                               {"KORVANE_TOKEN", "run-bearer-token"},
                               {"ONDRIK_SESSION_TOKEN", "stale-session-token"},
                               {"TERM", "xterm-256color"}});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "");

    auto reqs = api.requests("POST", kSessionsPath);
    ASSERT_EQ(reqs.size(), 1u);
    // Compared as text, so the order of the keys and the absence of spaces are part of what is
    // checked.
    EXPECT_EQ(reqs[0].body, R"({"kind":"ssh","resource_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2",)"
                            R"("target":{"ssh":{"user":"alice"}}})");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer run-bearer-token");

    // The endpoint verbatim and nothing else: no user, no option.
    ASSERT_TRUE(ssh.ran());
    EXPECT_THAT(ssh.args(), ElementsAre(std::string(kEndpoint)));
    const auto env = ssh.env();
    ASSERT_FALSE(env.empty());
    // The recorded environment keeps the order the client was started with, so back() really is
    // the last entry handed over. Together with the count of one below, this shows that the token
    // sits there and nowhere else.
    EXPECT_EQ(env.back(), kTokenEntry);
    EXPECT_EQ(entriesHolding(env, kToken), 1u);
    EXPECT_EQ(entriesHolding(env, "run-bearer-token"), 0u);
    EXPECT_EQ(entriesHolding(env, "stale-session-token"), 0u);
    EXPECT_EQ(entriesHolding(env, "process-only"), 0u);
    // The counts above look for values; this looks for the name, and so also catches the variable
    // passed on empty or with another value.
    for (const auto& e : env) EXPECT_THAT(e, Not(StartsWith("KORVANE_TOKEN="))) << e;
    // The user's own environment comes along for an interactive client.
    EXPECT_THAT(env, ::testing::Contains(StartsWith("HOME=")));
    EXPECT_THAT(env, ::testing::Contains("TERM=xterm-256color"));
    EXPECT_THAT(env, ::testing::Contains("PATH=" + ssh.searchPath()));
  }
}

// Zero and a negative value must give the very body of a run without the flag, and 1 is the
// smallest value that adds requested_ttl_seconds. The -5 stands as a word of its own after the
// flag, so it must be read as the flag's value and not as another option.
TEST(SSH, TtlSecondsIsSentOnlyWhenPositive) {
  FakeSsh ssh;
  // The text of the value doubles as the row's name. The client is shared by the rows because they
  // need it only to be found on PATH; what it recorded is not looked at.
  const auto row = [&ssh](const char* ttl, std::string body) {
    return testkit::RunCase{.name = ttl,
                            .args = sshArgs({"--ttl-seconds", ttl}),
                            .answers = {{"POST", kSessionsPath, json(201, issuedJson())}},
                            .sent = {{.method = "POST", .path = kSessionsPath, .body = std::move(body)}},
                            .opts = {.env = {{"PATH", ssh.searchPath()}}}};
  };
  testkit::expectRuns({
      row("0",
          R"({"kind":"ssh","resource_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2","target":{"ssh":{"user":"alice"}}})"),
      row("-5",
          R"({"kind":"ssh","resource_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2","target":{"ssh":{"user":"alice"}}})"),
      row("1", R"({"kind":"ssh","requested_ttl_seconds":1,"resource_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2",)"
               R"("target":{"ssh":{"user":"alice"}}})"),
  });
}

TEST(SSH, RevealPrintsTheTokenOnStandardErrorBeforeTheClientWrites) {
  // The reveal flag may stand before or after the command word, and its explicit false form counts
  // as off. The output format must make no difference to either result.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool revealed;
  };
  const Case cases[] = {
      {"off", sshArgs(), false},
      {"off in yaml output", [] {
         auto a = sshArgs();
         // Inserted ahead of the word "ssh", which makes it a flag of the root command: --output
         // yaml ssh --project-id and so on.
         a.insert(a.begin(), {"--output", "yaml"});
         return a;
       }(),
       false},
      {"own flag", sshArgs({"--reveal-secrets"}), true},
      {"own flag set false", sshArgs({"--reveal-secrets=false"}), false},
      {"root flag before the command word", [] {
         auto a = sshArgs();
         a.insert(a.begin(), "--reveal-secrets");
         return a;
       }(),
       true},
      {"json output", sshArgs({"--reveal-secrets", "--output", "json"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The client writes to both of its streams in every row, so a mix-up of the two, or a reveal
    // line on the wrong one, changes an exact comparison below.
    FakeSsh ssh(FakeBehaviour{"client output\n", "client diagnostics\n", 0, ""});
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runCli(api, c.args, {{"PATH", ssh.searchPath()},
                               {"KORVANE_TOKEN", "run-bearer-token"},
                               {"ONDRIK_SESSION_TOKEN", "stale-session-token"},
                               {"TERM", "xterm-256color"}});
    EXPECT_EQ(res.status, 0) << res.err;
    // The client's streams are the run's; nothing of the token on stdout.
    EXPECT_EQ(res.out, "client output\n");
    // Equality of the whole text also fixes the order: the warning and the token line have to be
    // out before the client's first word, not merely present.
    EXPECT_EQ(res.err, (c.revealed ? kRevealLines : std::string()) + "client diagnostics\n");
    EXPECT_EQ(entriesHolding(ssh.args(), kToken), 0u);
    // Revealing the token is an addition: the client still gets it in its environment either way.
    EXPECT_EQ(ssh.env().back(), kTokenEntry);
  }
}

// The client's own exit code appears only in the message. The run itself ends with 1 in each row,
// even where the client left with 255.
TEST(SSH, ClientFailureEndsTheRunWithStatusOne) {
  // These objects own the script directories, so they must outlive the expectRuns call that starts
  // the scripts.
  const FakeSsh exit1({"", "", 1, ""});
  const FakeSsh exit255({"", "Connection closed\n", 255, ""});
  // The extra shell line runs before the script's exit line. $$ is the script's own process, so it
  // dies by signal 9 and never reaches "exit 0"; the run has to report a signal here, not an exit
  // status.
  const FakeSsh killed({"", "", 0, "kill -9 $$\n"});
  const auto row = [](testkit::RowName name, const FakeSsh& ssh, std::string err) {
    return testkit::RunCase{.name = name,
                            .args = sshArgs(),
                            .answers = {{"POST", kSessionsPath, json(201, issuedJson())}},
                            .status = 1,
                            .err = std::move(err),
                            .opts = {.env = {{"PATH", ssh.searchPath()}}}};
  };
  testkit::expectRuns({
      row("exit 1", exit1, "ondrik: ssh: exec: exit status 1\n"),
      row("exit 255", exit255, "Connection closed\nondrik: ssh: exec: exit status 255\n"),
      row("killed", killed, "ondrik: ssh: exec: signal: killed\n"),
  });
}

// The expected error opens with the reveal lines, and the POST is expected as sent: the search for
// a client comes after the session was issued and the token shown. A missing client gives status
// 2, unlike a client that fails, which gives 1.
TEST(SSH, MissingClientIsReportedAfterTheSessionWasIssued) {
  sshtest::TempDir empty;
  // An "ssh" that is there but not runnable counts as missing.
  sshtest::TempDir notExecutable;
  // Mode 0644 leaves out the execute bits, so a file of the right name is found that cannot be
  // started.
  sshtest::writeFile(notExecutable.path() + "/ssh", "#!/bin/sh\nexit 0\n", 0644);
  sshtest::TempDir directory;
  // A directory normally has execute bits of its own, so looking at the permission alone would
  // take it for a client.
  std::filesystem::create_directory(directory.path() + "/ssh");
  const auto row = [](testkit::RowName name, std::string path) {
    return testkit::RunCase{
        .name = name,
        .args = sshArgs({"--reveal-secrets"}),
        .answers = {{"POST", kSessionsPath, json(201, issuedJson())}},
        .status = 2,
        .err = kRevealLines + "ondrik: ssh: local ssh client not found; install it and ensure it is on PATH\n",
        .sent = {{.method = "POST", .path = kSessionsPath}},
        .opts = {.env = {{"PATH", std::move(path)}}}};
  };
  testkit::expectRuns({
      row("empty directory", empty.path()),
      row("not executable", notExecutable.path()),
      row("a directory named ssh", directory.path()),
      row("PATH unset", testkit::kUnset),
  });
}

TEST(SSH, RelativeSearchPathEntriesAreNotSearched) {
  // An ssh in the working directory is not run through "." or an empty
  // entry of PATH.
  FakeSsh ssh;
  // The working directory belongs to the whole process, so it is saved here and put back after the
  // loop, before the FakeSsh goes out of scope and its directory is removed.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(ssh.dir());
  // ":" is two empty entries, which a shell would read as the working directory. "bin:." puts a
  // relative directory before the dot, so the dot is also tried as a later entry.
  for (const std::string path : {".", ":", "bin:."}) {
    SCOPED_TRACE(path);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runCli(api, sshArgs(), {{"PATH", path}});
    EXPECT_EQ(res.status, 2) << res.err;
    // The fake is shared by the rows and its record stays on disk, so a start in one row would
    // show up in the following ones as well. EXPECT rather than ASSERT lets the loop reach the
    // line that restores the working directory.
    EXPECT_FALSE(ssh.ran());
  }
  std::filesystem::current_path(cwd);
}

TEST(SSH, IssueFailuresStartNoClientAndPrintNoToken) {
  // Each row brings the control plane's answer, the status and the beginning of the error text;
  // only that beginning is compared.
  for (const auto& c : testkit::issueFailures("ssh", kToken)) {
    SCOPED_TRACE(c.name);
    FakeSsh ssh;
    FakeControlPlane api;
    api.on("POST", kSessionsPath, c.answer);
    // Revealing is switched on, so a missing token in the output cannot be explained by the flag
    // being off.
    auto res = runCli(api, sshArgs({"--reveal-secrets"}), {{"PATH", ssh.searchPath()}});
    EXPECT_EQ(res.status, c.status);
    EXPECT_THAT(res.err, StartsWith(c.err));
    EXPECT_THAT(res.err, Not(HasSubstr(kToken)));
    EXPECT_EQ(res.out, "");
    EXPECT_FALSE(ssh.ran());
  }
  {
    // No answer at all: the frame's refused connection (StandardFailures),
    // here with a client on the search path that must stay unstarted.
    SCOPED_TRACE("server unreachable");
    FakeSsh ssh;
    FakeControlPlane api;  // the run's token; never asked
    auto res = runCli(api, sshArgs(), {{"PATH", ssh.searchPath()}, {"KORVANE_URL", "http://127.0.0.1:1"}});
    EXPECT_EQ(res.status, 1);
    EXPECT_FALSE(ssh.ran());
  }
}

// No row scripts an answer, so any request fails it; the client on the
// search path must stay unstarted through all of them.
TEST(SSH, LocalFaultsSendNothing) {
  // One client for all rows: the single check after expectRuns covers every one of them.
  FakeSsh ssh;
  const std::map<std::string, std::string> env = {{"PATH", ssh.searchPath()}};
  // The statuses differ by kind of fault: 1 for missing flags and malformed ids, 2 for an empty
  // login user or an extra word, 3 for a missing bearer token. The row with three bad values
  // expects only the project id's message, which fixes the order of the checks.
  testkit::expectRuns({
      {.name = "no flags",
       .args = {"ssh"},
       .status = 1,
       .err = "ondrik: required flag(s) \"login-user\", \"project-id\", \"resource-id\" not set\n",
       .opts = {.env = env}},
      {.name = "bad project id",
       .args = {"ssh", "--project-id", "abc", "--resource-id", std::string(sshtest::kResourceId), "--login-user",
                "alice"},
       .status = 1,
       .err = testkit::badUuidLine("--project-id", "abc"),
       .opts = {.env = env}},
      {.name = "bad resource id",
       .args = {"ssh", "--project-id", std::string(sshtest::kProjectId), "--resource-id",
                "7d444840-9dc0-11d1-b245-5ffdce74fadz", "--login-user", "alice"},
       .status = 1,
       .err = testkit::badUuidLine("--resource-id", "7d444840-9dc0-11d1-b245-5ffdce74fadz"),
       .opts = {.env = env}},
      {.name = "bad project id comes first",
       .args = {"ssh", "--project-id", "abc", "--resource-id", "def", "--login-user", ""},
       .status = 1,
       .err = testkit::badUuidLine("--project-id", "abc"),
       .opts = {.env = env}},
      {.name = "empty login user",
       .args =
           [] {
             // sshArgs() without extras ends with the value of --login-user, so back() is that
             // value. The flag is then set but empty, which is a different fault from the flag
             // being absent.
             auto a = sshArgs();
             a.back() = "";
             return a;
           }(),
       .status = 2,
       .err = "ondrik: --login-user is required\n",
       .opts = {.env = env}},
      {.name = "extra word",
       .args = sshArgs({"extra"}),
       .status = 2,
       .err = "unknown command \"extra\" for \"ondrik ssh\"\n",
       .opts = {.env = env}},
      {.name = "no token",
       .args = sshArgs(),
       .status = 3,
       .err = "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n",
       .opts = {.env = {{"PATH", ssh.searchPath()}, {"KORVANE_TOKEN", testkit::kUnset}}}},
  });
  EXPECT_FALSE(ssh.ran());
}

TEST(SSH, AnInterruptDoesNotEndTheClientOrTheWait) {
  // The client marks its start, then takes a while; an interrupt to the
  // waiting process meanwhile must neither stop it nor end the wait early,
  // whether the run is still copying the client's output or only waiting.
  struct Case {
    const char* name;
    // Shell text run before the client marks its start. Sending both streams to /dev/null closes
    // the client's ends of them, so the run has nothing left to copy and only waits.
    std::string prelude;
    std::string out;  // what the client still wrote after the interrupt
  };
  const Case cases[] = {
      {"while copying its output", "", "still here\n"},
      {"after it closed its output", "exec >/dev/null 2>&1\n", ""},
  };
  // A late interrupt, after the run released its signal watch, must not
  // end the test process.
  struct sigaction quiet {};
  struct sigaction previous {};
  // An empty handler rather than SIG_IGN: an ignored signal stays ignored in a program started
  // with exec, while a handler is reset to the default there. The client therefore does not become
  // immune because of this test.
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ::sigaction(SIGINT, &quiet, &previous);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSsh ssh;
    const std::string started = ssh.dir() + "/started";
    const std::string done = ssh.dir() + "/done";
    // Replaces the recording script, so args(), env() and ran() have nothing to read here; the
    // files "started" and "done" take their place. "done" is written only after the sleep.
    sshtest::writeFile(ssh.script(),
                       "#!/bin/sh\n" + c.prelude + ": > '" + started + "'\nsleep 0.5\n: > '" + done +
                           "'\necho still here\nexit 0\n",
                       0755);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));

    // Taken before the thread starts, since pthread_self() inside the lambda would name the
    // interrupter itself.
    const pthread_t runner = ::pthread_self();
    std::thread interrupter([&] {
      // Gives up after about ten seconds (1000 times 10 ms), so a client that never starts fails
      // the test instead of hanging it.
      for (int i = 0; i < 1000 && !std::filesystem::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Aims at the middle of the client's half-second sleep: the signal comes roughly 100 ms
      // after the mark, with some 400 ms left.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Sent only while the client is between its two marks. It goes to the thread that runs the
      // CLI and not to the client, unlike Ctrl-C at a terminal, which reaches the whole foreground
      // process group.
      if (std::filesystem::exists(started) && !std::filesystem::exists(done)) ::pthread_kill(runner, SIGINT);
    });
    auto res = runCli(api, sshArgs(), {{"PATH", ssh.searchPath()}});
    // The thread uses this round's locals by reference and looks into the fake's directory, so it
    // has to end before they go.
    interrupter.join();
    EXPECT_EQ(res.status, 0) << res.err;
    // Shows that the client got past its sleep, and that the run did not return before it had.
    EXPECT_TRUE(std::filesystem::exists(done));
    EXPECT_EQ(res.out, c.out);
  }
  ::sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace ondrik
