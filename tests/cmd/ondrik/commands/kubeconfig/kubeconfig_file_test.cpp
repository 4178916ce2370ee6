// kubeconfig --output-file: the file's content and mode, a link at the path,
// a pipe and an interrupt while waiting on one, failures that must leave an
// existing file as it was, and the document as a real Kubernetes client
// reads it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cmd/ondrik/commands/kubeconfig/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/interrupt.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/special_files.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using kubeconfigtest::document;
using kubeconfigtest::issuedJson;
using kubeconfigtest::kSessionsPath;
using kubeconfigtest::kubeconfigArgs;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::TempDir;

// Runs kubeconfig with --output-file against a fake that issues a session, then inspects the path:
// its content, its mode and what else the directory holds. A regular file must end up at 0600
// whatever it was before, a pipe or device keeps its mode, and a failed run must leave the old
// bytes and mode alone. modeOf uses lstat, so a link reports as itself and not as its target, and
// a path that cannot be read gives 0. The last test hands the written file to kubectl, if there is
// one.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

// `before` takes root flags, which have to stand ahead of the kubeconfig word; the path goes at
// the end with the command's own flags.
testkit::RunResult runToFile(const FakeControlPlane& api, const std::string& path, std::vector<std::string> before = {}) {
  auto args = kubeconfigArgs({"--output-file", path});
  args.insert(args.begin(), before.begin(), before.end());
  return runCli(api, args);
}

TEST(KubeconfigFile, WritesTheDocumentOwnerOnly) {
  struct Case {
    const char* name;
    // Prepares the directory; returns what else it should hold afterwards.
    std::function<std::vector<std::string>(const TempDir&)> setup;
    std::vector<std::string> rootFlags;
  };
  const Case cases[] = {
      {"new file", [](const TempDir&) { return std::vector<std::string>{"kc"}; }, {}},
      {"existing 0644 file is narrowed and replaced",
       [](const TempDir& d) {
         // At 4111 bytes the old content is far longer than the new document, so writing over it
         // without dropping the rest would leave a tail that the content check catches.
         d.write("kc", std::string(4096, 'x') + "\nold: document\n", 0644);
         return std::vector<std::string>{"kc"};
       },
       {}},
      {"existing 0666 file with --output json",
       [](const TempDir& d) {
         // The root --output flag must not reach the file: the same YAML document is expected here
         // as in the other rows.
         d.write("kc", "old\n", 0666);
         return std::vector<std::string>{"kc"};
       },
       {"--output", "json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Has to run before the command, because it plants the old file. The names it returns are
    // compared with the directory listing after the run.
    const auto names = c.setup(dir);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runToFile(api, dir.file("kc"), c.rootFlags);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(dir.read("kc"), document());
    // Type and permission bits are compared together, so anything but a regular file at this path
    // fails too.
    EXPECT_EQ(modeOf(dir.file("kc")), S_IFREG | 0600);
    // No temporary file stays behind.
    EXPECT_EQ(dir.list(), names);
    EXPECT_EQ(api.requests().size(), 1u);
  }
}

TEST(KubeconfigFile, ALinkAtThePathStaysALinkAndItsTargetIsWritten) {
  TempDir dir;
  // A kubeconfig kept by a dotfile manager: the link into its store stays.
  std::filesystem::create_directory(dir.file("store"));
  dir.write("store/kc", std::string(4096, 'x') + "\nold: document\n", 0644);
  // A relative target is resolved from the directory that holds the link, not from the working
  // directory. The second link is absolute and points at a file that does not exist yet, which the
  // run must create.
  std::filesystem::create_symlink("store/kc", dir.file("kc"));
  std::filesystem::create_symlink(dir.file("store/new"), dir.file("dangling"));
  for (const auto& [name, target] : {std::pair{"kc", "store/kc"}, std::pair{"dangling", "store/new"}}) {
    SCOPED_TRACE(name);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runToFile(api, dir.file(name));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
    EXPECT_EQ(dir.read(target), document());
    // Checked on the target's own path, since modeOf on the link would describe the link.
    EXPECT_EQ(modeOf(dir.file(target)), S_IFREG | 0600);
  }
  EXPECT_THAT(dir.list(), ElementsAre("dangling", "kc", "store"));
  // Nothing but the two targets in the store: no temporary file stayed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("store")), std::filesystem::directory_iterator()),
            2);
}

TEST(KubeconfigFile, APipeOrADeviceIsWrittenIntoAndKeepsItsMode) {
  TempDir dir;
  {
    SCOPED_TRACE("named pipe");
    // The reader must exist before the command runs, because opening a pipe for writing blocks
    // until some process has it open for reading.
    testkit::FifoReader fifo(dir.file("fifo"));
    // Wider than owner-only: a file would be narrowed, a pipe is not a file.
    ::chmod(fifo.path().c_str(), 0644);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runToFile(api, fifo.path());
    EXPECT_EQ(fifo.take(), document());
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "");
    // The type bits show that the pipe is still a pipe and was not replaced by a regular file.
    EXPECT_EQ(modeOf(fifo.path()), S_IFIFO | 0644);
  }
  {
    SCOPED_TRACE("null device");
    const std::string device = testkit::nullDevice(dir.path());
    // Taken beforehand because the test compares the device with itself and assumes no particular
    // mode.
    const mode_t before = modeOf(device);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runToFile(api, device);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(modeOf(device), before);
  }
}

TEST(KubeconfigFile, AnInterruptEndsTheWaitForAPipesReader) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  // Nothing reads this pipe, so the command's open for writing blocks, and that is the wait the
  // signal must end.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FakeControlPlane api;
  api.on("POST", kSessionsPath, json(201, issuedJson()));
  // Stays -1 unless the callback below opens the pipe, so the close after the run happens only
  // when there is a descriptor. That open uses O_NONBLOCK, which lets a read-only open of a pipe
  // return at once even without a writer.
  int reader = -1;
  // The last callback turns true once the session request has arrived. From there the command's
  // next work is the output path, so this ties the interrupt to the wait on the pipe and not to
  // the request.
  auto run = testkit::runInterrupted(
      api, kubeconfigArgs({"--output-file", fifo}), SIGINT,
      // A reader lets through a writer that missed the signal.
      [&] { reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); },
      [&] { return api.requests().size() == 1; });
  if (reader >= 0) ::close(reader);
  EXPECT_EQ(run.res.status, 1);
  EXPECT_EQ(run.res.err, "ondrik: --output-file: open " + fifo + ": context canceled\n");
  EXPECT_EQ(run.res.out, "");
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST(KubeconfigFile, FailuresLeaveTheOldFileAsItWas) {
  TempDir dir;
  const std::string old = "apiVersion: v1\nkind: Config\n# the user's own\n";
  // The mode is wider than the 0600 a successful run leaves, so a run that narrowed the file
  // before failing is caught by the mode check at the end.
  dir.write("kc", old, 0644);
  std::filesystem::create_directory(dir.file("a-directory"));

  struct Case {
    const char* name;
    std::string path;
    std::string errPattern;
    bool fileSizeLimit = false;  // the write itself fails
  };
  // The first three paths fail on open and the last on write, and the message names the step that
  // failed along with the path as given.
  const Case cases[] = {
      {"missing directory", dir.file("missing/kc"),
       "ondrik: --output-file: open " + dir.file("missing/kc") + ": no such file or directory\n"},
      {"parent is a file", dir.file("kc/inner"),
       "ondrik: --output-file: open " + dir.file("kc/inner") + ": not a directory\n"},
      {"path is a directory", dir.file("a-directory"),
       "ondrik: --output-file: open " + dir.file("a-directory") + ": is a directory\n"},
      {"write fails", dir.file("kc"),
       "ondrik: --output-file: write " + dir.file("kc") + ": file too large\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    testkit::RunResult res;
    if (c.fileSizeLimit) {
      // Writes past 16 bytes fail with EFBIG (the signal ignored) for this run.
      struct rlimit saved {};
      ::getrlimit(RLIMIT_FSIZE, &saved);
      // Starts from the saved values so that only the soft limit changes. The hard limit stays
      // where it was, which is what lets an unprivileged process raise the soft one again.
      struct rlimit small = saved;
      // The document's first line takes 15 bytes, so the limit is hit at the start of its second
      // line.
      small.rlim_cur = 16;
      // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
      // command can report.
      auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      // Limit and signal handling belong to the whole process, so both are put back right after
      // the run, before the checks and the next case.
      res = runToFile(api, c.path);
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::signal(SIGXFSZ, oldHandler);
    } else {
      res = runToFile(api, c.path);
    }
    EXPECT_EQ(res.status, 1);
    // The pattern has to match all of stderr, so an additional line would fail the case.
    EXPECT_THAT(res.err, MatchesRegex(c.errPattern));
    EXPECT_EQ(res.out, "");
    // The request goes out even when the path turns out to be unusable, so these failures come
    // after the session was issued.
    EXPECT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(dir.read("kc"), old);
    EXPECT_EQ(modeOf(dir.file("kc")), S_IFREG | 0644);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("a-directory")));
    // Also covers the failed write: whatever was partly written must be gone again.
    EXPECT_THAT(dir.list(), ElementsAre("a-directory", "kc"));
  }
}

// --- a real Kubernetes client ------------------------------------------------

std::optional<std::string> kubectlPath() {
  const char* path = std::getenv("PATH");
  // PATH may be unset, and a std::string must not be built from a null pointer.
  std::string p = path != nullptr ? path : "";
  std::size_t start = 0;
  // Walks the entries between colons. For "/a::/b" the (start, end) pairs are (0, 2), (3, 3) and
  // (4, 6); then start becomes 7, past the size of 6, and the loop ends. The middle entry is empty
  // and is skipped by end > start, without which it would be tried as /kubectl in the root
  // directory.
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/kubectl";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// kubectl's answer, parsed; its own home in `home` so nothing of the
// machine's configuration mixes in.
nlohmann::json kubectlView(const std::string& kubectl, const std::string& file, const std::string& home, bool raw) {
  // KUBECONFIG is emptied for this one command as well as HOME being moved. Single quotes keep
  // blanks in the paths intact, so a path containing an apostrophe must not be passed. Stderr
  // joins the output so that a failure message shows what kubectl said.
  const std::string cmd = "HOME='" + home + "' KUBECONFIG= '" + kubectl + "' config view --kubeconfig '" + file +
                          "' -o json" + (raw ? " --raw" : "") + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  // With exceptions off, bad input gives a discarded value and not a throw. If popen failed, `out`
  // is empty and ends up here too.
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

TEST(KubeconfigFile, AKubernetesClientReadsTheDocument) {
  const auto kubectl = kubectlPath();
  if (!kubectl) GTEST_SKIP() << "kubectl is not on PATH";
  struct Case {
    const char* name;
    std::string endpoint;
    std::string token;
  };
  // Written without quotes, " #" would begin a comment, the leading blanks would be lost and 12345
  // would be read as a number. Each must come back from kubectl as the string that was issued.
  const Case cases[] = {
      {"plain values", std::string(kubeconfigtest::kEndpoint), std::string(kubeconfigtest::kToken)},
      {"quoted values", "proxy #1:6443", "  a: b #c"},
      {"values that read as other types", "[fd00::1]:6443", "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeControlPlane api;
    api.on("POST", kSessionsPath, json(201, issuedJson(c.endpoint, c.token)));
    auto res = runCli(api, kubeconfigArgs({"--impersonate-group", "dev,ops", "--output-file", dir.file("kc")}));
    ASSERT_EQ(res.status, 0) << res.err;

    const auto view = kubectlView(*kubectl, dir.file("kc"), dir.path(), false);
    // Stops the test before the lookups below index something that is not an object.
    ASSERT_TRUE(view.is_object());
    EXPECT_EQ(view["current-context"], "korvane");
    ASSERT_EQ(view["clusters"].size(), 1u);
    EXPECT_EQ(view["clusters"][0]["name"], "korvane");
    EXPECT_EQ(view["clusters"][0]["cluster"]["server"], "https://" + c.endpoint);
    ASSERT_EQ(view["contexts"].size(), 1u);
    EXPECT_EQ(view["contexts"][0]["context"], nlohmann::json({{"cluster", "korvane"}, {"user", "korvane"}}));
    ASSERT_EQ(view["users"].size(), 1u);
    EXPECT_EQ(view["users"][0]["name"], "korvane");
    // The client authenticates with the session token alone: the
    // impersonation is the session's, carried by the issue request, and
    // the document asks for none of its own.
    EXPECT_EQ(view["users"][0]["user"], nlohmann::json({{"token", "REDACTED"}}));
    EXPECT_THAT(api.requests()[0].body, ::testing::HasSubstr(R"("impersonate_groups":["dev,ops"],"user":"alice")"));

    // The plain view hides the token as REDACTED, so a second, raw view is needed to compare its
    // value.
    const auto raw = kubectlView(*kubectl, dir.file("kc"), dir.path(), true);
    EXPECT_EQ(raw["users"][0]["user"]["token"], c.token);
  }
}

}  // namespace
}  // namespace ondrik
