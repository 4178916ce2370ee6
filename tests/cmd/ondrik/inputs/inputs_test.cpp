// Inputs a flag names (a path or "-"): a wait for a pipe's writer or for
// standard input ends on an interrupt, and a standard input that cannot be
// read fails as a read error instead of reading as empty.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/interrupt.h"
#include "tests/testkit/process.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/special_files.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::TempDir;

constexpr const char* kInputsId = testkit::kId;

// This process's descriptor 0 pointed at `fd` for the object's lifetime: a
// run given no text of its own reads the process's standard input.
class StdinFrom {
 public:
  explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// A command line for each input, reading `input` (a path, or "-").
struct InputCase {
  const char* name;
  std::function<std::vector<std::string>(const std::string& input, const TempDir& dir)> args;
  bool viaStdin;
  // The error line of an interrupted wait on `path` ("stdin" for "-").
  std::function<std::string(const std::string& path)> interrupted;
};

std::vector<std::string> blueprintArgs(const std::string& xrd, const TempDir& dir) {
  return {"blueprint", "version", "create", "--blueprint-id", kInputsId, "--version", "1.2.0", "--injection-strategy",
          "Helm-Values", "--provider-kinds", "aws", "--xrd-file", xrd, "--composition-file", dir.write("composition.json", "{}"),
          "--parameter-schema-file", dir.write("schema.json", "{}")};
}

const std::vector<InputCase>& inputCases() {
  static const std::vector<InputCase> cases = {
      {"--token-file", [](const std::string& f, const TempDir&) { return std::vector<std::string>{"--token-file", f, "whoami"}; },
       false, [](const std::string& p) { return "ondrik: profile: read token file " + p + ": read " + p + ": context canceled\n"; }},
      {"--revision-yaml", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"policy", "update", kInputsId, "--project-id", kInputsId, "--revision-yaml", f};
       },
       false, [](const std::string& p) { return "ondrik: --revision-yaml: read " + p + ": context canceled\n"; }},
      {"--revision-yaml -", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"policy", "dry-run", kInputsId, "--project-id", kInputsId, "--revision-yaml", f};
       },
       true, [](const std::string& p) { return "ondrik: --revision-yaml: read " + p + ": context canceled\n"; }},
      {"--client-secret @", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"domain-idp", "create", "--domain-id", kInputsId, "--client-id", "cli", "--issuer", "i",
                                         "--discovery-url", "https://d", "--jit-policy", "allow", "--client-secret", "@" + f};
       },
       false, [](const std::string&) { return std::string("ondrik: --client-secret: read: context canceled\n"); }},
      {"--payload-file", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"cloud", "credential", "create", "--cloud-id", kInputsId, "--display-name", "d",
                                         "--payload-file", f};
       },
       false, [](const std::string& p) { return "ondrik: --payload-file: read " + p + ": context canceled\n"; }},
      {"--payload-file -", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"cloud", "credential", "create", "--cloud-id", kInputsId, "--display-name", "d",
                                         "--payload-file", f};
       },
       true, [](const std::string& p) { return "ondrik: --payload-file: read " + p + ": context canceled\n"; }},
      {"--material-file", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"credential", "rotate", kInputsId, "--expected-version", "3", "--ttl-seconds", "3600",
                                         "--material-file", f};
       },
       false, [](const std::string& p) { return "ondrik: --material-file: read " + p + ": context canceled\n"; }},
      {"--xrd-file", blueprintArgs, false,
       [](const std::string& p) { return "ondrik: xrd-file: read \"" + p + "\": read " + p + ": context canceled\n"; }},
      {"--parameters-file", [](const std::string& f, const TempDir&) {
         return std::vector<std::string>{"resource", "create", "--project-id", kInputsId, "--kind", "k8s",
                                         "--blueprint-version-id", kInputsId, "--cloud-credential-id", kInputsId,
                                         "--parameters-file", f};
       },
       false, [](const std::string& p) { return "ondrik: --parameters-file: read " + p + ": context canceled\n"; }},
  };
  return cases;
}

// Opens the pipe's write end as soon as it has a reader (the run, or this
// test for standard input); -1 when none came.
int openWriterWhenRead(const std::string& fifo) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

TEST(NamedInputs, AnInterruptEndsTheWaitForAPipesWriter) {
  for (const bool silentWriter : {false, true}) {
    // Interrupt for a writer that never comes, termination for one that
    // never writes.
    const int sig = silentWriter ? SIGTERM : SIGINT;
    for (const auto& c : inputCases()) {
      SCOPED_TRACE(std::string(c.name) + (silentWriter ? ", a silent writer" : ", no writer"));
      TempDir dir;
      const std::string fifo = dir.file("fifo");
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      int stdinEnd = -1;
      std::optional<StdinFrom> in;
      if (c.viaStdin) {
        stdinEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(stdinEnd, 0);
        in.emplace(stdinEnd);
      }
      const auto args = c.args(c.viaStdin ? "-" : fifo, dir);
      std::atomic<int> writer{-1};
      std::thread opener;
      if (silentWriter) opener = std::thread([&] { writer = openWriterWhenRead(fifo); });
      // The first signal once the run waits as the case says: with its writer
      // there, or with the named pipe open. On a timer alone, a slow run could
      // be cancelled before it opened the pipe, or before the writer came,
      // and the writer would then never find a reader.
      std::function<bool()> waiting;
      if (silentWriter) waiting = [&] { return writer >= 0; };
      else if (!c.viaStdin) waiting = [&] { return testkit::openHere(fifo); };
      FakeControlPlane api;
      auto run = testkit::runInterrupted(
          api, args, sig,
          [&] {
            // Unblock a run that missed the signal: the end of its input.
            if (opener.joinable()) opener.join();
            if (writer >= 0) ::close(writer);
            writer = -1;
            const int late = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (late >= 0) ::close(late);
          },
          waiting);
      if (opener.joinable()) opener.join();
      if (silentWriter) {
        EXPECT_GE(writer.load(), 0) << "the run never opened the pipe";
      }
      if (writer >= 0) ::close(writer);
      in.reset();
      if (stdinEnd >= 0) ::close(stdinEnd);

      EXPECT_EQ(run.res.status, 1);
      EXPECT_EQ(run.res.err, c.interrupted(c.viaStdin ? "stdin" : fifo));
      EXPECT_EQ(run.res.out, "");
      EXPECT_TRUE(api.requests().empty());
    }
  }
}

TEST(NamedInputs, AStandardInputThatCannotBeReadIsAReadErrorNothingSent) {
  TempDir dir;
  const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  for (const auto& c : inputCases()) {
    if (!c.viaStdin) continue;
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    testkit::RunResult res;
    {
      StdinFrom in(directory);
      res = testkit::runCli(api, c.args("-", dir));
    }
    const std::string label = std::string(c.name).substr(0, std::string(c.name).find(' '));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "ondrik: " + label + ": read stdin: is a directory\n");
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(api.requests().empty());
  }
  ::close(directory);
}

#ifdef ONDRIK_EXE
// A process started without descriptor 0 (`<&-`): the first file it opens
// must not become its standard input, and reading it fails.
TEST(NamedInputs, AClosedStandardInputIsAReadErrorNothingSent) {
  for (const auto& c : inputCases()) {
    if (!c.viaStdin) continue;
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    TempDir files;
    testkit::Spawned s;
    testkit::spawn(s, ONDRIK_EXE, c.args("-", files),
                   {"KORVANE_URL=" + api.url(), "KORVANE_TOKEN=" + testkit::kTestToken, "NO_PROXY=*"}, {.stdinPath = nullptr});
    const std::string label = std::string(c.name).substr(0, std::string(c.name).find(' '));
    EXPECT_EQ(testkit::waitExit(s), 1);
    EXPECT_EQ(s.err(), "ondrik: " + label + ": read stdin: bad file descriptor\n");
    EXPECT_EQ(s.out(), "");
    EXPECT_TRUE(api.requests().empty());
  }
}
#endif

}  // namespace
}  // namespace ondrik
