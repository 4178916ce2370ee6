// `ondrik support bundle` end to end: a run against the loopback fake
// control plane, the archive read back with Python's tarfile, GNU tar and
// gzip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/commands/support.h"
#include "cmd/ondrik/internal/support/bundle.h"
#include "tests/cmd/ondrik/internal/support/readback/readback.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/interrupt.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/seams.h"
#include "tests/testkit/special_files.h"

namespace ondrik::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using support::testing::TempDir;
using testkit::FakeControlPlane;
using testkit::runCli;

// Runs `support bundle` and checks the archive it writes, the line it prints, the requests it
// sends and what is left on disk. A typical test scripts the four server answers, runs the command
// into a directory of its own, then reads the archive back with outside tools and compares members
// byte for byte. The masking tests plant the token in answers, the environment and files, and look
// for "***" in its place. The later tests turn to the output path: links, pipes, devices, existing
// files, failures and interruption. Scripts must be in place before the run, and file sizes can be
// read only after it.
const std::string kCanary = "kvn_CANARY_a81f3e55d0";

// Order matters: it is compared with the archive's names as a sequence. It is spelled out here
// rather than taken from support::MemberNames, so a change to that list shows up as a failure.
const std::vector<std::string> kMembers = {"version.txt",  "server-version.json",  "health.json",
                                           "openapi.json", "whoami.json",          "config-redacted.json",
                                           "env-redacted.txt", "command-tree.txt"};

// The bodies differ in layout on purpose. The health body has line breaks, indentation and a final
// newline, so an archive that reformatted JSON instead of copying it would not match.
const std::string kVersionBody = R"({"version":"2.7.1","commit":"f00"})";
const std::string kHealthBody = "{\n  \"status\": \"ok\"\n}\n";
const std::string kOpenAPIBody = R"({"openapi":"3.0.3","info":{"title":"korvane"}})";

// Scripts the full set of answers a successful run needs. Only the whoami body varies between
// callers, which is where a test can plant an echo of the token.
void scriptAll(FakeControlPlane& api, const std::string& whoami) {
  api.on("GET", "/v1/version", testkit::json(200, kVersionBody));
  api.on("GET", "/v1/health", testkit::json(200, kHealthBody));
  api.on("GET", "/v1/openapi.json", testkit::json(200, kOpenAPIBody));
  api.on("GET", "/v1/auth/whoami", testkit::json(200, whoami));
}

// Changes the working directory of the whole process for one scope. Declare it after the TempDir
// it enters: destruction runs in reverse, so the process leaves the directory before the TempDir
// object is destroyed.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    // If the current directory cannot be read, the destructor goes to "/" instead, so the process
    // still leaves the test's directory.
    old_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    // A constructor cannot use the ASSERT macros, so a failed chdir marks the test failed but lets
    // it go on in the old directory.
    EXPECT_EQ(::chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() { (void)::chdir(old_.c_str()); }

 private:
  std::string old_;
};

// The mask keeps the set-ID and sticky bits as well as the permissions, so 04755 is not mistaken
// for 0755. stat follows links, so a link yields its target's mode; a failed stat is reported and
// gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Takes the size from the file itself, so call it only after the run. The path is printed as
// given, so the caller must pass the form the command shows. For a link the size is that of the
// target.
std::string expectedLine(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return "Wrote support bundle to " + path + " (" + std::to_string(st.st_size) + " bytes).\n";
}

// Runs the same checks for both token sources, because masking must not depend on how the token
// came in.
TEST(SupportBundleCmd, WritesTheRedactedArchiveWhateverTheTokenSource) {
  struct Case {
    const char* name;
    bool fromFile;
  };
  for (const Case c : {Case{"token from KORVANE_TOKEN", false}, Case{"token from --token-file", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("bundle.tar.gz");
    FakeControlPlane api;
    // The identity answer echoes the token: it must not reach the archive.
    scriptAll(api, R"({"principal_type":"user","subject":"alice","echo":")" + kCanary + R"("})");
    std::vector<std::string> args = {"support", "bundle", "--output", out};
    // The token is also the value of an unrelated variable, so the environment member would leak
    // it if it listed values. The lower-case name must not be listed: the prefix match is
    // case-sensitive.
    std::map<std::string, std::string> env = {{"KORVANE_EXTRA", kCanary}, {"korvane_lower", "x"}};
    const std::string tokenFile = dir.file("token");
    if (c.fromFile) {
      // The file ends in a newline, yet the header checked below is "Bearer " plus the bare token,
      // so the newline must be stripped on reading.
      support::testing::writeFile(tokenFile, kCanary + "\n");
      ::chmod(tokenFile.c_str(), 0600);
      // --token-file goes in front of the subcommand words. The variable is unset too, so the file
      // is the only source the test sets up.
      args.insert(args.begin(), {"--token-file", tokenFile});
      env["KORVANE_TOKEN"] = testkit::kUnset;
    } else {
      env["KORVANE_TOKEN"] = kCanary;
    }
    // Taken before the run, as the lower bound for the entry times checked further down.
    const auto before = std::chrono::system_clock::now();
    auto res = runCli(api, args, env);
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, expectedLine(out));
    EXPECT_EQ(modeOf(out), 0600);

    // Four requests in member order, each with the bearer token.
    const auto reqs = api.requests();
    // Stops the test on a wrong count, because the loop below indexes the four requests directly.
    ASSERT_EQ(reqs.size(), 4u);
    const char* paths[] = {"/v1/version", "/v1/health", "/v1/openapi.json", "/v1/auth/whoami"};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(reqs[i].path, paths[i]);
      EXPECT_EQ(reqs[i].header("Authorization"), "Bearer " + kCanary);
    }

    const auto b = support::testing::readWithPython(out);
    // Also guards the content lambda, which dereferences find() without a check and so needs each
    // name to be present.
    ASSERT_EQ(b.names(), kMembers);
    auto content = [&](std::string_view n) { return b.find(n)->content; };
    const VersionInfo v = buildInfo();
    EXPECT_EQ(content("version.txt"), support::formatVersion(v.Version, v.Commit, v.Date));
    EXPECT_EQ(content("server-version.json"), kVersionBody);
    EXPECT_EQ(content("health.json"), kHealthBody);
    EXPECT_EQ(content("openapi.json"), kOpenAPIBody);
    EXPECT_EQ(content("whoami.json"), R"({"principal_type":"user","subject":"alice","echo":"***"})");
    // The masked config names the fake server's own URL, which changes from run to run, so the
    // expected text is put together here.
    EXPECT_EQ(content("config-redacted.json"),
              "{\n  \"name\": \"default\",\n  \"server\": \"" + api.url() + "\",\n  \"token\": \"***\"\n}\n");
    // The KORVANE_ names the run's environment holds, never a value.
    EXPECT_EQ(content("env-redacted.txt"), c.fromFile ? "KORVANE_EXTRA\nKORVANE_URL\n"
                                                      : "KORVANE_EXTRA\nKORVANE_TOKEN\nKORVANE_URL\n");
    // A second command tree, built apart from the run's own, gives the expected listing. The two
    // checks after it tie the listing to known text, since both sides come from the same
    // formatter.
    auto root = newRootCmd();
    const std::string tree = content("command-tree.txt");
    EXPECT_EQ(tree, support::formatCommandTree(walkCommandTree(root.get())));
    EXPECT_THAT(tree, HasSubstr("\nsupport\nsupport bundle\n"));
    EXPECT_THAT(tree, Not(HasSubstr("help")));

    // Every entry: a regular file, 0600, root-owned without names, with the
    // run's (sub-second) time in a pax record.
    for (const auto& e : b.members) {
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.type, "0");
      EXPECT_EQ(e.mode, 0600);
      EXPECT_EQ(e.uid, 0);
      EXPECT_EQ(e.gid, 0);
      EXPECT_EQ(e.uname, "");
      EXPECT_EQ(e.gname, "");
      ASSERT_EQ(e.pax.count("mtime"), 1u);
      // The pax time is fractional seconds as text. One second of slack below and sixty above
      // allow for rounding and a slow machine while still ruling out a zero or fixed time.
      const double mtime = std::stod(e.pax.at("mtime"));
      const double start = std::chrono::duration<double>(before.time_since_epoch()).count();
      EXPECT_GE(mtime, start - 1);
      EXPECT_LE(mtime, start + 60);
    }
    // A second reader besides Python's. "0/0" is how GNU tar shows numeric owners when the entry
    // has no names.
    const auto listing = support::testing::gnuTarList(out);
    ASSERT_EQ(listing.size(), kMembers.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
      EXPECT_THAT(listing[i], StartsWith("-rw------- 0/0 "));
      EXPECT_THAT(listing[i], ::testing::EndsWith(" " + kMembers[i]));
    }
    EXPECT_EQ(support::testing::gnuTarCat(out, "health.json"), kHealthBody);

    // The token is nowhere: not in the file, not in the decompressed stream.
    EXPECT_EQ(support::testing::readFile(out).find(kCanary), std::string::npos) << "token found";
    const std::string tar = support::testing::gunzip(out);
    EXPECT_EQ(tar.find(kCanary), std::string::npos) << "token found";
    // gzip and Python must agree on the whole stream, so the search above covered the same bytes
    // the members were read from.
    EXPECT_EQ(tar, b.tar);
  }
}

// A short token is masked where it stands as a value or a word, not inside
// the server's unrelated words.
TEST(SupportBundleCmd, AShortTokenIsMaskedOnlyAsAWholeWord) {
  TempDir dir;
  const std::string out = dir.file("bundle.tar.gz");
  FakeControlPlane api;
  // Here "abc" always touches a letter, a digit's underscore, a hyphen or a non-ASCII letter, so
  // none of these may be masked and the body must come through unchanged.
  const std::string openapi = R"({"openapi":"3.0.3","info":{"title":"fabcd tabc abc_1 x-abc abcé"}})";
  api.on("GET", "/v1/version", testkit::json(200, kVersionBody));
  api.on("GET", "/v1/health", testkit::json(200, kHealthBody));
  api.on("GET", "/v1/openapi.json", testkit::json(200, openapi));
  api.on("GET", "/v1/auth/whoami",
         testkit::json(200, R"({"subject":"abc","seen":"Bearer abc","link":"/x?t=abc&u=1","list":"abc,abc.abc"})"));
  // The token is just "abc", short enough to turn up inside ordinary words.
  auto res = runCli(api, {"support", "bundle", "--output", out}, {{"KORVANE_TOKEN", "abc"}});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.out, expectedLine(out));
  ASSERT_EQ(api.requests().size(), 4u);
  EXPECT_EQ(api.requests()[3].header("Authorization"), "Bearer abc");

  const auto b = support::testing::readWithPython(out);
  auto content = [&](std::string_view n) { return b.find(n)->content; };
  EXPECT_EQ(content("openapi.json"), openapi);
  // Quotes, a space, "=", "&", a comma and a dot all end a word, so "abc,abc.abc" becomes three
  // separate masks.
  EXPECT_EQ(content("whoami.json"),
            R"({"subject":"***","seen":"Bearer ***","link":"/x?t=***&u=1","list":"***,***.***"})");
  EXPECT_EQ(content("config-redacted.json"),
            "{\n  \"name\": \"default\",\n  \"server\": \"" + api.url() + "\",\n  \"token\": \"***\"\n}\n");
}

// A server that echoes the token escaped as JSON allows (a "\u" escape, an
// escaped "/"), or percent-encoded inside a text: masked in each answer's
// decoded texts, member names included; the answer stays valid JSON and
// keeps every other byte (other texts' escapes too) as it came.
TEST(SupportBundleCmd, ATokenEchoedInAnyEscapingIsMaskedInEveryAnswer) {
  // Holds both "/" and "+", which JSON can escape in different ways and which percent-encoding
  // turns into %2F and %2B.
  const std::string token = "kvn_CANARY/a81f+3e55";
  struct Case {
    const char* name;
    std::string echo;   // the text's JSON literal, without its quotes
    std::string shown;  // the same in the member
  };
  const Case cases[] = {
      {"\\u escape and escaped slash", R"(\u006bvn_CANARY\/a81f+3e55)", "***"},
      {"after Bearer, escaped plus", R"(Bearer kvn_CANARY\/a81f\u002b3e55)", "Bearer ***"},
      {"every byte escaped",
       R"(\u006b\u0076\u006e\u005f\u0043\u0041\u004e\u0041\u0052\u0059\u002f\u0061\u0038\u0031\u0066\u002b\u0033\u0065\u0035\u0035)",
       "***"},
      {"percent-encoded in a query", "/x?t=kvn_CANARY%2Fa81f%2B3e55&u=1", "/x?t=***&u=1"},
      {"percent-encoded in a path", "/t/kvn_CANARY%2Fa81f+3e55/", "/t/***/"},
  };
  // Each answer holds the echo in another place; "f\u006f0" holds no token.
  auto version = [](const std::string& e) { return R"({"version":"2.7.1","commit":"f\u006f0","echo":")" + e + "\"}"; };
  // The echo sits inside an array next to a number, so masking has to reach nested texts and leave
  // the spacing around them alone.
  auto health = [](const std::string& e) { return "{\n  \"status\": \"ok\",\n  \"seen\": [\"" + e + "\", 1]\n}\n"; };
  auto openapi = [](const std::string& e) { return R"({"openapi":"3.0.3","info":{"title":")" + e + "\"}}"; };
  // Here the echo is a member name rather than a value.
  auto whoami = [](const std::string& e) { return R"({"subject":"alice",")" + e + R"(":true})"; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("bundle.tar.gz");
    FakeControlPlane api;
    api.on("GET", "/v1/version", testkit::json(200, version(c.echo)));
    api.on("GET", "/v1/health", testkit::json(200, health(c.echo)));
    api.on("GET", "/v1/openapi.json", testkit::json(200, openapi(c.echo)));
    api.on("GET", "/v1/auth/whoami", testkit::json(200, whoami(c.echo)));
    auto res = runCli(api, {"support", "bundle", "--output", out}, {{"KORVANE_TOKEN", token}});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, expectedLine(out));
    ASSERT_EQ(api.requests().size(), 4u);
    EXPECT_EQ(api.requests()[0].header("Authorization"), "Bearer " + token);

    const auto b = support::testing::readWithPython(out);
    auto content = [&](std::string_view n) { return b.find(n)->content; };
    EXPECT_EQ(content("server-version.json"), version(c.shown));
    EXPECT_EQ(content("health.json"), health(c.shown));
    EXPECT_EQ(content("openapi.json"), openapi(c.shown));
    EXPECT_EQ(content("whoami.json"), whoami(c.shown));
  }
}

// An answer that is no JSON document (an API document served as YAML, a
// page) is masked whole: a token holding a quote is found across it.
TEST(SupportBundleCmd, AnAnswerThatIsNoJsonIsMaskedWhole) {
  // The quote is the point of this token: a masker that looked only between quotes would see it in
  // two halves.
  const std::string token = "kvs-with\"quote-ABCDEFGHIJKLMNOP";
  // In the YAML body the token stands as it is. In the HTML body its quote is written as &quot;,
  // so that spelling has to be recognised too.
  const struct {
    const char* name;
    std::string body;
    std::string shown;
  } cases[] = {
      {"YAML", "openapi: 3.0.3\ninfo:\n  title: " + token + "\n", "openapi: 3.0.3\ninfo:\n  title: ***\n"},
      {"HTML", "<p title=\"kvs-with&quot;quote-ABCDEFGHIJKLMNOP\">x</p>", "<p title=\"***\">x</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("bundle.tar.gz");
    FakeControlPlane api;
    api.on("GET", "/v1/version", testkit::json(200, kVersionBody));
    api.on("GET", "/v1/health", testkit::json(200, kHealthBody));
    // Both bodies are served as application/yaml, the HTML one included, so the row names describe
    // the text and not the content type.
    api.on("GET", "/v1/openapi.json", testkit::raw(200, "application/yaml", c.body));
    api.on("GET", "/v1/auth/whoami", testkit::json(200, R"({"subject":"alice"})"));
    auto res = runCli(api, {"support", "bundle", "--output", out}, {{"KORVANE_TOKEN", token}});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, expectedLine(out));
    const auto b = support::testing::readWithPython(out);
    EXPECT_EQ(b.find("openapi.json")->content, c.shown);
  }
}

// The member must be present with size 0 rather than left out when there is nothing to list.
TEST(SupportBundleCmd, NoKorvaneVariablesGiveAnEmptyEnvMember) {
  TempDir dir;
  FakeControlPlane api;
  scriptAll(api, "{}");
  // The server and token from the flags: the run's environment holds no
  // KORVANE_ variable.
  const std::string tokenFile = dir.file("token");
  support::testing::writeFile(tokenFile, "t\n");
  ::chmod(tokenFile.c_str(), 0600);
  // Both settings move to flags and both variables are unset. If either variable stayed set, its
  // name would be listed and the member would not be empty.
  auto res = runCli(api,
                    {"--server", api.url(), "--token-file", tokenFile, "support", "bundle", "--output", dir.file("b.tgz")},
                    {{"KORVANE_URL", testkit::kUnset}, {"KORVANE_TOKEN", testkit::kUnset}});
  ASSERT_EQ(res.status, 0) << res.err;
  const auto b = support::testing::readWithPython(dir.file("b.tgz"));
  // Checked before the next line dereferences the same lookup.
  ASSERT_NE(b.find("env-redacted.txt"), nullptr);
  EXPECT_EQ(b.find("env-redacted.txt")->size, 0);
}

// The clock handed to the command is the one every entry of the archive
// carries: a whole second as a plain entry, a fraction of one in a pax
// record.
TEST(SupportBundleCmd, TheEntriesCarryTheInjectedClocksTime) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::chrono::system_clock::time_point now;
    // Kept as text so the comparison is exact: a quarter second must read "1700000000.25", with no
    // trailing zeros and no floating-point noise.
    std::string mtime;  // as tarfile gives it
    // The complete set of pax records, so an empty map means that a whole second may not add any
    // record.
    std::map<std::string, std::string> pax;
  };
  const Case cases[] = {
      {"a whole second", std::chrono::system_clock::time_point(1700000000s), "1700000000", {}},
      {"a quarter past", std::chrono::system_clock::time_point(1700000000s + 250ms), "1700000000.25",
       {{"mtime", "1700000000.25"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeControlPlane api;
    scriptAll(api, "{}");
    SupportBuildOpts opts;
    // Copies the time into the closure, so the clock does not depend on the loop's reference and
    // gives the same answer at each call.
    opts.Now = [now = c.now] { return now; };
    // Must be in place before runCli and stay in scope during it, since the command takes its
    // clock from these options.
    testkit::WithSupportOptions withOpts(opts);
    auto res = runCli(api, {"support", "bundle", "--output", dir.file("b.tgz")});
    ASSERT_EQ(res.status, 0) << res.err;
    const auto b = support::testing::readWithPython(dir.file("b.tgz"));
    ASSERT_EQ(b.names(), kMembers);
    for (const auto& e : b.members) {
      EXPECT_EQ(e.mtime, c.mtime) << e.name;
      EXPECT_EQ(e.pax, c.pax) << e.name;
    }
  }
}

// Each row runs inside its own directory with a relative name, then checks both the printed
// absolute path and the files left behind.
TEST(SupportBundleCmd, OutputFlagNamesTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "support bundle"
    std::string file;                 // the one file expected in the directory
  };
  // For "./sub/../b.tgz" the printed path must end in "/b.tgz", without the dot segments. In the
  // repeated-flag row first.tgz must not be created at all.
  const Case cases[] = {
      // The format word is a file name here, and the run still prints text.
      {"relative json", {"--output", "json"}, "json"},
      {"the last one wins", {"--output", "first.tgz", "--output", "second.tgz"}, "second.tgz"},
      {"dot segments are cleaned", {"--output", "./sub/../b.tgz"}, "b.tgz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::mkdir(dir.file("sub").c_str(), 0700);
    ScopedCwd cwd(dir.path());
    FakeControlPlane api;
    scriptAll(api, "{}");
    std::vector<std::string> args = {"support", "bundle"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = runCli(api, args);
    ASSERT_EQ(res.status, 0) << res.err;
    char real[4096];
    // The temporary directory may itself be reached through a link, so the expected path is built
    // from its resolved form.
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(res.out, expectedLine(std::string(real) + "/" + c.file));
    auto names = dir.list();
    // sub was made by the test, so it is dropped before checking that the command created exactly
    // one file.
    names.erase(std::remove(names.begin(), names.end(), "sub"), names.end());
    EXPECT_THAT(names, ElementsAre(c.file));
  }
}

// The existing file's 0644 must survive; a newly created bundle gets 0600 instead. The directory
// listing shows that no helper file stays beside it.
TEST(SupportBundleCmd, AnExistingFileIsReplacedAndKeepsItsMode) {
  TempDir dir;
  const std::string out = dir.file("b.tgz");
  support::testing::writeFile(out, "old content");
  ::chmod(out.c_str(), 0644);
  FakeControlPlane api;
  scriptAll(api, "{}");
  auto res = runCli(api, {"support", "bundle", "--output", out});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(modeOf(out), 0644);
  EXPECT_EQ(support::testing::readWithPython(out).names(), kMembers);
  EXPECT_THAT(dir.list(), ElementsAre("b.tgz"));
}

TEST(SupportBundleCmd, ALinkAtTheOutputStaysALinkAndItsTargetIsReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("store"));
  const std::string target = dir.file("store/b.tgz");
  support::testing::writeFile(target, "old content");
  ::chmod(target.c_str(), 0644);
  const std::string out = dir.file("b.tgz");
  // The link's target is relative, so it has to be resolved from the link's own directory and not
  // from the working directory.
  std::filesystem::create_symlink("store/b.tgz", out);
  FakeControlPlane api;
  scriptAll(api, "{}");
  auto res = runCli(api, {"support", "bundle", "--output", out});
  ASSERT_EQ(res.status, 0) << res.err;
  // The line names the link as the user gave it, while the size is that of the archive behind it.
  EXPECT_EQ(res.out, expectedLine(out));
  EXPECT_TRUE(std::filesystem::is_symlink(out));
  EXPECT_EQ(modeOf(target), 0644);
  EXPECT_EQ(support::testing::readWithPython(target).names(), kMembers);
  EXPECT_THAT(dir.list(), ElementsAre("b.tgz", "store"));
  // Counts the entries in store, so a helper file left next to the target, and not only next to
  // the link, would fail the test.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("store")), std::filesystem::directory_iterator()),
            1);
}

// Only the nine permission bits carry over: 04755 & 0777 is 0755, and 07777 also loses its sticky
// bit.
TEST(SupportBundleCmd, SetIDBitsOfAnExistingFileAreNotCarriedOver) {
  struct Case {
    mode_t existing;
    mode_t want;
  };
  const Case cases[] = {{04755, 0755}, {02750, 0750}, {07777, 0777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing);
    TempDir dir;
    const std::string out = dir.file("b.tgz");
    support::testing::writeFile(out, "old content", c.existing);
    // Makes sure the special bits really were set beforehand. Without them the row would pass and
    // prove nothing.
    ASSERT_EQ(modeOf(out), c.existing);
    FakeControlPlane api;
    scriptAll(api, "{}");
    auto res = runCli(api, {"support", "bundle", "--output", out});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, expectedLine(out));
    EXPECT_EQ(modeOf(out), c.want);
    EXPECT_EQ(support::testing::readWithPython(out).names(), kMembers);
    EXPECT_THAT(dir.list(), ElementsAre("b.tgz"));
  }
}

// Replacing the path by a rename would turn a pipe or device into a regular file, so both blocks
// compare what the path is before and after.
TEST(SupportBundleCmd, APipeOrADeviceIsWrittenIntoNotReplaced) {
  {
    SCOPED_TRACE("named pipe read by another thread");
    TempDir dir;
    // The reader has to exist before the run, because opening a pipe for writing normally blocks
    // until someone opens it for reading.
    testkit::FifoReader fifo(dir.file("fifo"));
    FakeControlPlane api;
    scriptAll(api, "{}");
    auto res = runCli(api, {"support", "bundle", "--output", fifo.path()});
    const std::string archive = fifo.take();
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    // The size comes from the bytes the reader received, since a pipe keeps no file size to ask
    // for afterwards.
    EXPECT_EQ(res.out, "Wrote support bundle to " + fifo.path() + " (" + std::to_string(archive.size()) + " bytes).\n");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A pipe's bytes can be read only once, so they are saved to a regular file for Python to
    // open.
    const std::string copy = dir.file("copy.tgz");
    support::testing::writeFile(copy, archive);
    EXPECT_EQ(support::testing::readWithPython(copy).names(), kMembers);
  }
  {
    SCOPED_TRACE("null device");
    TempDir dir;
    const std::string device = testkit::nullDevice(dir.path());
    struct stat before {};
    ASSERT_EQ(::lstat(device.c_str(), &before), 0);
    FakeControlPlane api;
    scriptAll(api, "{}");
    auto res = runCli(api, {"support", "bundle", "--output", device});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    // What goes into a null device cannot be measured afterwards, so any number is accepted for
    // the size.
    EXPECT_THAT(res.out, ::testing::MatchesRegex("Wrote support bundle to " + device + " \\([0-9]+ bytes\\)\\.\n"));
    struct stat after {};
    ASSERT_EQ(::lstat(device.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Same inode and same device number mean the node itself was kept, not swapped for a similar
    // one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
}

// A name's control bytes reach the terminal escaped, as in an error line;
// the file itself takes the name as given.
TEST(SupportBundleCmd, TheSuccessLineEscapesThePathsControlBytes) {
  struct Case {
    const char* name;
    std::string file;
    std::string shown;
  };
  const Case cases[] = {
      {"a line feed and an escape sequence", "a\nFAKE\x1b[2Jb.tgz", "a\\nFAKE\\x1b[2Jb.tgz"},
      {"a tab and a carriage return", "tab\there\r.tgz", "tab\\there\\r.tgz"},
      {"a C1 control", "nel\xc2\x85.tgz", "nel\\u0085.tgz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FakeControlPlane api;
    scriptAll(api, "{}");
    const std::string out = dir.file(c.file);
    auto res = runCli(api, {"support", "bundle", "--output", out});
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, "");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // expectedLine does not fit here, because the name on disk and the name printed differ.
    EXPECT_EQ(res.out, "Wrote support bundle to " + dir.path() + "/" + c.shown + " (" + std::to_string(st.st_size) +
                           " bytes).\n");
  }
}

TEST(SupportBundleCmd, AFailedFetchEndsTheRunAndLeavesNoFile) {
  struct Fetch {
    const char* name;
    std::vector<testkit::Route> answers;
    std::string err;
  };
  // Longer than the 256 characters an error line keeps of a body, so the cut and its ellipsis
  // show.
  const std::string bigBody(300, 'e');
  // Routes are scripted only up to the failing one, so a run that went on fetching would meet an
  // unscripted path. In the last row 250 + 1 + 3 + 1 + 1 makes 256: the e's, a space, "***", a
  // space and one more e. Unmasked, the 251 characters before the token would leave room for five
  // of its own.
  const Fetch fetches[] = {
      {"404 from the version operation",
       {{"GET", "/v1/version", testkit::json(404, R"({"code":"not_found"})")}},
       R"(ondrik: support bundle: server-version.json: HTTP 404: {"code":"not_found"})"},
      // A 401 is no API problem here: status 1, not 3.
      {"401 from whoami",
       {{"GET", "/v1/version", testkit::json(200, "{}")},
        {"GET", "/v1/health", testkit::json(200, "{}")},
        {"GET", "/v1/openapi.json", testkit::json(200, "{}")},
        {"GET", "/v1/auth/whoami", testkit::problem(401, R"({"title":"Unauthorized"})")}},
       R"(ondrik: support bundle: whoami.json: HTTP 401: {"title":"Unauthorized"})"},
      {"long error body",
       {{"GET", "/v1/version", testkit::json(200, "{}")},
        {"GET", "/v1/health", testkit::raw(503, "text/plain", bigBody)}},
       "ondrik: support bundle: health.json: HTTP 503: " + std::string(256, 'e') + "\u2026"},
      // Masked before it is cut: the cut would have left "test-".
      {"long error body echoing the token",
       {{"GET", "/v1/version", testkit::json(200, "{}")},
        {"GET", "/v1/health",
         testkit::raw(503, "text/plain", std::string(250, 'e') + " " + testkit::kTestToken + " " + bigBody)}},
       "ondrik: support bundle: health.json: HTTP 503: " + std::string(250, 'e') + " *** e\u2026"},
  };
  // Each fetch twice: into a new file and over an existing one; every row
  // has a directory of its own.
  std::array<TempDir, 8> dirs;
  std::vector<testkit::RunCase> cases;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    // Rows come in pairs: i = 0 and 1 use the first fetch, 6 and 7 the fourth. The odd row of each
    // pair starts with a file in place.
    const Fetch& f = fetches[i / 2];
    const bool existing = i % 2 == 1;
    const std::string out = dirs[i].file("b.tgz");
    if (existing) {
      support::testing::writeFile(out, "keep me");
      ::chmod(out.c_str(), 0640);
    }
    cases.push_back({.name = std::string(f.name) + (existing ? ", over an existing file" : ", no file before"),
                     .args = {"support", "bundle", "--output", out},
                     .answers = f.answers,
                     .status = 1,
                     .err = f.err + "\n"});
  }
  testkit::expectRuns(cases);
  // The directories are checked after all the runs, using the same odd and even split: odd rows
  // keep their old bytes and mode, even rows stay empty.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    if (i % 2 == 1) {
      const std::string out = dirs[i].file("b.tgz");
      EXPECT_THAT(dirs[i].list(), ElementsAre("b.tgz"));
      EXPECT_EQ(support::testing::readFile(out), "keep me");
      EXPECT_EQ(modeOf(out), 0640);
    } else {
      EXPECT_THAT(dirs[i].list(), IsEmpty());
    }
  }
}

// SIGTERM while the last answer is on its way: every member before it was
// collected, yet the run ends cancelled and the path keeps what it held.
TEST(SupportBundleCmd, ATerminatedRunLeavesThePathAsItWas) {
  TempDir dir;
  const std::string out = dir.file("b.tgz");
  support::testing::writeFile(out, "keep me");
  FakeControlPlane api;
  api.on("GET", "/v1/version", testkit::json(200, kVersionBody));
  api.on("GET", "/v1/health", testkit::json(200, kHealthBody));
  api.on("GET", "/v1/openapi.json", testkit::json(200, kOpenAPIBody));
  // The signal is tied to the whoami request and not to a timer, so the earlier three answers have
  // been fetched when it arrives.
  auto res = testkit::runInterruptedAtRequest({"support", "bundle", "--output", out}, api, "GET", "/v1/auth/whoami",
                                              testkit::json(200, R"({"subject":"alice"})"), SIGTERM)
                 .res;
  EXPECT_EQ(res.status, 1);
  // Only the start and end of the message are fixed; the transport's own words in between are left
  // open.
  EXPECT_THAT(res.err, StartsWith("ondrik: support bundle: whoami.json: "));
  EXPECT_THAT(res.err, ::testing::EndsWith(": context canceled\n"));
  EXPECT_EQ(res.out, "");
  EXPECT_THAT(dir.list(), ElementsAre("b.tgz"));
  EXPECT_EQ(support::testing::readFile(out), "keep me");
}

TEST(SupportBundleCmd, AFailedWriteNamesTheAbsolutePathAndLeavesNothingBehind) {
  TempDir dir;
  // A directory in the way: the archive is built, but cannot replace it.
  ::mkdir(dir.file("taken").c_str(), 0700);
  // The flag below is the bare name "taken", so the absolute path in the error must have been
  // worked out from this directory.
  ScopedCwd cwd(dir.path());
  FakeControlPlane api;
  scriptAll(api, "{}");
  auto res = runCli(api, {"support", "bundle", "--output", "taken"});
  char real[4096];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(res.status, 1);
  // The text after the path is the system's reason, which can differ, so only the prefix is
  // compared.
  EXPECT_THAT(res.err, StartsWith("ondrik: support bundle: write " + std::string(real) + "/taken: "));
  EXPECT_EQ(res.out, "");
  // No temporary file is left next to it.
  EXPECT_THAT(dir.list(), ElementsAre("taken"));
}

// The help names every member the archive holds, from the archive's own
// list: a member added there and not to the help fails here.
TEST(SupportBundleCmd, ItsHelpNamesEveryMember) {
  auto res = runCli({"support", "bundle", "--help"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.err, "");
  const auto from = res.out.find("The archive contains ");
  ASSERT_NE(from, std::string::npos) << res.out;
  // Member names contain dots themselves, so the sentence's end is found by the ". Tokens" that
  // follows it and not by the first dot.
  const auto to = res.out.find(". Tokens", from);
  ASSERT_NE(to, std::string::npos) << res.out;
  std::string listed = res.out.substr(from, to - from);
  // The help text is wrapped, and its line breaks become spaces so that the comparison does not
  // depend on where they fall.
  std::replace(listed.begin(), listed.end(), '\n', ' ');
  std::string want = "The archive contains ";
  // Builds the list with a comma before the final "and": names a, b and c would give "a, b, and
  // c".
  for (std::size_t i = 0; i < support::MemberNames.size(); ++i) {
    if (i + 1 == support::MemberNames.size()) want += "and ";
    want += support::MemberNames[i];
    if (i + 1 < support::MemberNames.size()) want += ", ";
  }
  EXPECT_EQ(listed, want);
}

// No row scripts an answer, so any request fails it; nothing is written
// to the working directory.
TEST(SupportBundleCmd, RefusesBeforeAnyRequest) {
  TempDir dir;
  {
    // Relative names such as x.tgz would land in this directory. The inner block restores the old
    // one before the emptiness check.
    ScopedCwd cwd(dir.path());
    // A blank value counts as missing, so " \t" and "" give the same message and status 1. A
    // missing token or server ends with status 3.
    testkit::expectRuns({
        {.name = "blank --output",
         .args = {"support", "bundle", "--output", " \t"},
         .status = 1,
         .err = "ondrik: support bundle: --output is required\n"},
        {.name = "empty --output",
         .args = {"support", "bundle", "--output", ""},
         .status = 1,
         .err = "ondrik: support bundle: --output is required\n"},
        {.name = "no token",
         .args = {"support", "bundle", "--output", "x.tgz"},
         .status = 3,
         .err = profile::ErrNoToken.text() + "\n",
         .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}},
        {.name = "no server",
         .args = {"support", "bundle", "--output", "x.tgz"},
         .status = 3,
         .err = profile::ErrNoServer.text() + "\n",
         .opts = {.env = {{"KORVANE_URL", testkit::kUnset}}}},
    });
  }
  EXPECT_THAT(dir.list(), IsEmpty());

  // Without --output at all the parser's own required check speaks.
  FakeControlPlane api;
  // Leaving the flag out differs from giving it empty: the parser answers with its own wording,
  // though the status is 1 in both cases.
  auto res = runCli(api, {"support", "bundle"});
  EXPECT_EQ(res.status, 1);
  EXPECT_THAT(res.err, HasSubstr("required flag(s) \"output\" not set"));
}

}  // namespace
}  // namespace ondrik::commands
