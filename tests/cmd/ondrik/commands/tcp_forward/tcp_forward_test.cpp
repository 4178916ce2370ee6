// tcp-forward end to end: the order of the local checks, the request the
// control plane receives, the reveal lines, the default runner's two lines
// and what a substituted runner is handed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/tcp_forward.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/issued_session.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/seams.h"

namespace ondrik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

constexpr std::string_view kProjectId = testkit::kId;
constexpr std::string_view kResourceId = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
// The same address is written out in kDefaultLines, in the default of forwardIssuedJson and in one
// row of the first test; all of them have to change together.
constexpr std::string_view kForwardEndpoint = "10.1.2.3:7443";
constexpr std::string_view kForwardToken = "tcp-0ne-t1me-T0KEN";
const std::string kForwardSessionsPath = "/v1/projects/" + std::string(kProjectId) + "/sessions";
const std::string kForwardRevealLines =
    "warning: --reveal-secrets in effect; the one-time session token will be printed verbatim (audit-logged)\n"
    "session token: " +
    std::string(kForwardToken) + "\n";
// Port 0 is what the runner gets when no --local-addr is given; it is reported as it stands, not
// as a port that was bound.
const std::string kDefaultLines = "local address: 127.0.0.1:0\nlistener endpoint: 10.1.2.3:7443\n";

// `endpointMember` is raw JSON text with its trailing comma, not a bare address.
std::string forwardIssuedJson(std::string_view endpointMember = R"("listener_endpoint":"10.1.2.3:7443",)") {
  return testkit::issuedSessionJson(endpointMember, kForwardToken);
}

// A complete, valid command line. `extra` goes last, so a flag given again there overrides the one
// here: with {"--port", "1"} the request carries port 1, not 5432.
std::vector<std::string> forwardArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"tcp-forward", "--project-id", std::string(kProjectId), "--resource-id",
                                std::string(kResourceId), "--host", "db.internal", "--port", "5432"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The expected body as exact text, so the order of the members counts. `ttl` is either empty or a
// whole member with its trailing comma, placed between "kind" and "resource_id". `host` goes in
// without JSON escaping, so rows must use hosts without quotes or backslashes.
std::string requestBody(std::string_view host, int port, std::string_view ttl = "") {
  return fmt::format(R"({{"kind":"tcp",{}"resource_id":"{}","target":{{"tcp":{{"host":"{}","port":{}}}}}}})", ttl,
                     kResourceId, host, port);
}

// Runs against `api` with the tcp-forward command handing its session to `runner`.
testkit::RunResult runWithRunner(const FakeControlPlane& api, std::vector<std::string> args,
                                 commands::tcpForwardRunFunc runner) {
  // A named local, so that the replacement lasts through the call below; a temporary would be gone
  // before the command runs.
  testkit::WithTcpForwardRunner withRunner(std::move(runner));
  return testkit::runCli(api, std::move(args));
}

TEST(TCPForward, DefaultRunnerReportsTheTwoAddresses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
    std::string out;
  };
  // Ports 1 and 65535 are the two ends of the accepted range. A ttl of 0 or below is no error: its
  // member is left out of the body, and 1 is the smallest value that is sent.
  const Case cases[] = {
      {"defaults", forwardArgs(), requestBody("db.internal", 5432), kDefaultLines},
      {"local address as given, unchecked", forwardArgs({"--local-addr", "not an address"}),
       requestBody("db.internal", 5432), "local address: not an address\nlistener endpoint: 10.1.2.3:7443\n"},
      {"json output changes nothing", [] {
         // Put before the command word, where --output is parsed as the root's flag.
         auto a = forwardArgs();
         a.insert(a.begin(), {"--output", "json"});
         return a;
       }(),
       requestBody("db.internal", 5432), kDefaultLines},
      {"lowest port", forwardArgs({"--port", "1"}), requestBody("db.internal", 1), kDefaultLines},
      {"highest port", forwardArgs({"--port", "65535"}), requestBody("db.internal", 65535), kDefaultLines},
      {"host sent as given", forwardArgs({"--host", " 10.0.0.5 "}), requestBody(" 10.0.0.5 ", 5432), kDefaultLines},
      {"ttl 0 not sent", forwardArgs({"--ttl-seconds", "0"}), requestBody("db.internal", 5432), kDefaultLines},
      {"ttl -5 not sent", forwardArgs({"--ttl-seconds", "-5"}), requestBody("db.internal", 5432), kDefaultLines},
      {"ttl 1 sent", forwardArgs({"--ttl-seconds", "1"}),
       requestBody("db.internal", 5432, R"("requested_ttl_seconds":1,)"), kDefaultLines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new control plane for each row, so the count of one request below belongs to this row
    // alone.
    FakeControlPlane api;
    api.on("POST", kForwardSessionsPath, json(201, forwardIssuedJson()));
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, "");
    auto reqs = api.requests("POST", kForwardSessionsPath);
    // Fatal, because the next lines read reqs[0].
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken);
  }
}

TEST(TCPForward, RevealLinesGoToStandardErrorOnly) {
  // Standard output is the same in every row, whether revealed or not; only the expected standard
  // error depends on `revealed`.
  const auto row = [](testkit::RowName name, std::vector<std::string> args, bool revealed) {
    return testkit::RunCase{.name = name,
                            .args = std::move(args),
                            .answers = {{"POST", kForwardSessionsPath, json(201, forwardIssuedJson())}},
                            .out = kDefaultLines,
                            .err = revealed ? kForwardRevealLines : ""};
  };
  testkit::expectRuns({
      row("off", forwardArgs(), false),
      row("own flag", forwardArgs({"--reveal-secrets"}), true),
      row("own flag set false", forwardArgs({"--reveal-secrets=false"}), false),
      row("root flag before the command word",
          [] {
            auto a = forwardArgs();
            a.insert(a.begin(), "--reveal-secrets");
            return a;
          }(),
          true),
      row("yaml output", forwardArgs({"--reveal-secrets", "--output", "yaml"}), true),
  });
}

TEST(TCPForward, ASubstitutedRunnerGetsTheSessionAfterTheRevealLines) {
  // Keeps a copy of what each run hands over. Stdout and Stderr in it are pointers to the streams
  // of that run, so the checks after the runs read only the other fields.
  std::vector<commands::tcpForwardRunInput> seen;
  auto runner = [&seen](const commands::tcpForwardRunInput& in) -> Result<void> {
    seen.push_back(in);
    *in.Stdout << "forwarding\n";
    *in.Stderr << "runner diagnostics\n";
    return ok();
  };
  FakeControlPlane api;
  // Registered twice, one answer for each of the two runs against this control plane.
  api.on("POST", kForwardSessionsPath, json(201, forwardIssuedJson()));
  api.on("POST", kForwardSessionsPath, json(201, forwardIssuedJson()));
  auto res = runWithRunner(api, forwardArgs({"--local-addr", "127.0.0.1:15432", "--reveal-secrets"}), runner);
  EXPECT_EQ(res.status, 0) << res.err;
  // The two address lines are absent: they come from the default runner, not from the command
  // around it.
  EXPECT_EQ(res.out, "forwarding\n");
  // The command writes the reveal lines before it calls the runner, so they precede the runner's
  // own text.
  EXPECT_EQ(res.err, kForwardRevealLines + "runner diagnostics\n");
  res = runWithRunner(api, forwardArgs(), runner);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.err, "runner diagnostics\n");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].LocalAddr, "127.0.0.1:15432");
  EXPECT_EQ(seen[0].ListenerEndpoint, kForwardEndpoint);
  EXPECT_EQ(seen[0].Token, kForwardToken);
  EXPECT_TRUE(seen[0].Reveal);
  EXPECT_EQ(seen[1].LocalAddr, "127.0.0.1:0");
  // The runner gets the token without --reveal-secrets too. The flag decides what is printed, not
  // what is handed over.
  EXPECT_EQ(seen[1].Token, kForwardToken);
  EXPECT_FALSE(seen[1].Reveal);
}

// Both messages get the same "tcp-forward: " prefix, but the exit status follows the error inside
// it: 1 for a plain error, 2 for an input validation error.
TEST(TCPForward, RunnerErrorsAreClassifiedByTheirCause) {
  struct Case {
    testkit::RunCase run;
    Error err;  // what the runner fails with
  };
  const Case cases[] = {
      {{.name = "plain",
        .args = forwardArgs(),
        .answers = {{"POST", kForwardSessionsPath, json(201, forwardIssuedJson())}},
        .status = 1,
        .err = "ondrik: tcp-forward: bind 127.0.0.1:80: permission denied\n"},
       newError("bind 127.0.0.1:80: permission denied")},
      {{.name = "input validation",
        .args = forwardArgs(),
        .answers = {{"POST", kForwardSessionsPath, json(201, forwardIssuedJson())}},
        .status = 2,
        .err = "ondrik: tcp-forward: bad --local-addr\n"},
       commands::NewInputValidationError("bad --local-addr")},
  };
  for (const auto& c : cases) {
    // expectRuns starts the command itself, so the runner is installed here and has to stay alive
    // until that call returns. The lambda holds its own copy of the error.
    testkit::WithTcpForwardRunner failing(
        [err = c.err](const commands::tcpForwardRunInput&) -> Result<void> { return fail(err); });
    testkit::expectRuns({c.run});
  }
}

TEST(TCPForward, IssueFailuresReachNoRunner) {
  for (const auto& c : testkit::issueFailures("tcp-forward", kForwardToken)) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    api.on("POST", kForwardSessionsPath, c.answer);
    bool ran = false;
    // Revealing is switched on so that the checks below mean something: even then a failed issue
    // prints no token, and the runner is not called.
    auto res = runWithRunner(api, forwardArgs({"--reveal-secrets"}), [&ran](const commands::tcpForwardRunInput&) {
      ran = true;
      return ok();
    });
    EXPECT_EQ(res.status, c.status);
    // Only the start of the message is fixed here; the next check covers the rest for the token.
    EXPECT_THAT(res.err, StartsWith(c.err));
    EXPECT_THAT(res.err, Not(HasSubstr(kForwardToken)));
    EXPECT_EQ(res.out, "");
    EXPECT_FALSE(ran);
  }
}

// The checks go project, resource, host, port, and several rows carry a later fault as well to
// prove it: "missing resource" also has port 0, yet only the resource is reported. A missing flag
// ends with status 2, a malformed id with status 1. An absent port gets the same range message as
// -1 and 65536, the values just outside or below the range.
TEST(TCPForward, LocalChecksInOrderSendNothing) {
  // Copies as std::string, because r + "x" below needs one. That extra character makes the valid
  // id malformed.
  const std::string p(kProjectId), r(kResourceId);
  testkit::expectLocalFaults({
      {"no flags at all", {"tcp-forward"}, 2, "ondrik: --project-id is required\n"},
      {"empty project", {"tcp-forward", "--project-id", "", "--resource-id", "x"}, 2,
       "ondrik: --project-id is required\n"},
      {"bad project before a missing resource", {"tcp-forward", "--project-id", "abc"}, 1,
       testkit::badUuidLine("--project-id", "abc")},
      {"missing resource", {"tcp-forward", "--project-id", p, "--port", "0"}, 2,
       "ondrik: --resource-id is required\n"},
      {"bad resource before a missing host", {"tcp-forward", "--project-id", p, "--resource-id", r + "x"}, 1,
       testkit::badUuidLine("--resource-id", r + "x")},
      {"missing host before a bad port", {"tcp-forward", "--project-id", p, "--resource-id", r, "--port", "0"}, 2,
       "ondrik: --host is required\n"},
      {"no port", {"tcp-forward", "--project-id", p, "--resource-id", r, "--host", "h"}, 2,
       "ondrik: --port must be in the range 1-65535\n"},
      {"port -1", forwardArgs({"--port", "-1"}), 2, "ondrik: --port must be in the range 1-65535\n"},
      {"port 65536", forwardArgs({"--port", "65536"}), 2, "ondrik: --port must be in the range 1-65535\n"},
      {"extra word", forwardArgs({"extra"}), 2, "unknown command \"extra\" for \"ondrik tcp-forward\"\n"},
  });
}

}  // namespace
}  // namespace ondrik
