// signing end to end in-process against a real gRPC signer on 127.0.0.1:
// the requests as the signer received them, the payloads, the exit statuses
// of its failures, the order of the local checks and cancellation.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/commands/signing.h"
#include "tests/cmd/ondrik/commands/signing/fake_signer.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/seams.h"

namespace ondrik {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;
using signingtest::FakeSigner;
using signingtest::SignerAnswer;
using signingtest::Stamp;
using signingtest::failing;
using signingtest::hanging;
using signingtest::rotation;

constexpr Stamp kOpened{1781869312, 500000000};  // 2026-06-19T11:41:52.5Z
constexpr Stamp kCloses{1782474112, 0};          // 2026-06-26T11:41:52Z
const std::string kDeadEndpoint = "127.0.0.1:1";

// Counts the dials and passes them on to the real dialer (or fails them).
class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dial_.emplace([this, real = commands::signerDialFunc()](const Context& ctx, const std::string& endpoint,
                                                             const EnvLookup& env, std::chrono::milliseconds limit)
                      -> Result<std::unique_ptr<signer::SignerServiceClient>> {
      dialed_.push_back(endpoint);
      if (dialError_) return fail(*dialError_);
      EXPECT_EQ(limit, signer::kCallTimeout);
      return real(ctx, endpoint, env, callTimeout_.value_or(limit));
    });
  }
  void TearDown() override { dial_.reset(); }

  testkit::RunResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    return testkit::runCli(std::move(args), std::move(env));
  }

  std::vector<std::string> dialed_;
  std::optional<Error> dialError_;
  std::optional<std::chrono::milliseconds> callTimeout_;  // the commands' limit otherwise

 private:
  std::optional<testkit::WithSignerDial> dial_;
};

std::vector<std::string> rotateArgs(const std::string& endpoint, std::vector<std::string> extra = {}) {
  std::vector<std::string> a{"signing", "rotate", "--scope", "platform", "--new-key-id", "k2",
                             "--signer-endpoint", endpoint};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

std::vector<std::string> closeArgs(const std::string& endpoint, std::vector<std::string> extra = {}) {
  std::vector<std::string> a{"signing", "close", "--scope", "domain:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
                             "--old", "k1", "--new", "k2", "--signer-endpoint", endpoint};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

std::vector<std::string> withRoot(std::vector<std::string> root, std::vector<std::string> args) {
  root.insert(root.end(), args.begin(), args.end());
  return root;
}

TEST_F(SigningTest, RotateSendsTheFlagsAndShowsTheWindow) {
  const SignerAnswer window = rotation("k1", "k2-from-signer", kOpened, kCloses);
  const SignerAnswer bare = rotation("k1", "k2", std::nullopt, std::nullopt);
  struct Case {
    const char* name;
    SignerAnswer answer;
    std::vector<std::string> root;
    std::string out;
  };
  const Case cases[] = {
      {"text, to the second in UTC", window, {},
       "SCOPE     OLD_KEY_ID  NEW_KEY_ID      OPENED_AT             CLOSES_AT\n"
       "platform  k1          k2-from-signer  2026-06-19T11:41:52Z  2026-06-26T11:41:52Z\n"},
      {"json, fractions only when not zero", window, {"--output", "json"},
       "{\n  \"scope\": \"platform\",\n  \"old_key_id\": \"k1\",\n  \"new_key_id\": \"k2-from-signer\",\n"
       "  \"opened_at\": \"2026-06-19T11:41:52.5Z\",\n  \"closes_at\": \"2026-06-26T11:41:52Z\"\n}\n"},
      {"yaml", window, {"--output", "yaml"},
       "scope: platform\nold_key_id: k1\nnew_key_id: k2-from-signer\nopened_at: 2026-06-19T11:41:52.5Z\n"
       "closes_at: 2026-06-26T11:41:52Z\n"},
      {"no timestamps, text", bare, {},
       "SCOPE     OLD_KEY_ID  NEW_KEY_ID  OPENED_AT             CLOSES_AT\n"
       "platform  k1          k2          1970-01-01T00:00:00Z  1970-01-01T00:00:00Z\n"},
      {"no timestamps, json", bare, {"--output", "json"},
       "{\n  \"scope\": \"platform\",\n  \"old_key_id\": \"k1\",\n  \"new_key_id\": \"k2\",\n"
       "  \"opened_at\": \"1970-01-01T00:00:00Z\",\n  \"closes_at\": \"1970-01-01T00:00:00Z\"\n}\n"},
      {"fields the schema does not declare are ignored",
       rotation("k1", "k2", kOpened, kCloses, true), {"--output", "yaml"},
       "scope: platform\nold_key_id: k1\nnew_key_id: k2\nopened_at: 2026-06-19T11:41:52.5Z\n"
       "closes_at: 2026-06-26T11:41:52Z\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    signer.answerOpen(c.answer);
    // Neither the API server nor its token plays any part.
    auto res = run(withRoot(c.root, rotateArgs(signer.endpoint())),
                   {{"KORVANE_URL", "http://127.0.0.1:1"}, {"KORVANE_TOKEN", "bearer-never-sent"}});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, "");
    const auto calls = signer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "/korvane.signing.v1.SignerService/OpenRotation");
    EXPECT_EQ(calls[0].request, R"(scope: "platform" new_key_id: "k2")");
    // The user agent alone, the tool's name and version before gRPC's own:
    // no token, no other metadata.
    ASSERT_EQ(calls[0].metadata.size(), 1u);
    const auto& [key, value] = calls[0].metadata[0];
    EXPECT_EQ(key, "user-agent") << value;
    EXPECT_THAT(value, ::testing::StartsWith("ondrik/" + buildInfo().Version + " grpc-c++/"));
    EXPECT_THAT(value, ::testing::Not(::testing::HasSubstr("bearer-never-sent")));
  }
}

// A time that one output format cannot write, or nanoseconds outside a
// second, are refused in every format, on one line with the command path,
// and nothing is printed.
TEST_F(SigningTest, ATimeNoFormatCanWriteIsRefusedInEveryFormat) {
  struct Row {
    const char* name;
    SignerAnswer answer;
    std::string err;
  };
  const std::string opened = "ondrik: signing rotate: opened_at: year outside of range [0,9999]\n";
  const std::string closes = "ondrik: signing rotate: closes_at: year outside of range [0,9999]\n";
  const std::string openedNanos = "ondrik: signing rotate: opened_at: nanos outside of range [0,999999999]\n";
  const std::string closesNanos = "ondrik: signing rotate: closes_at: nanos outside of range [0,999999999]\n";
  const Row rows[] = {
      {"the year 10000", rotation("k1", "k2", Stamp{253402300800, 0}, kCloses), opened},
      {"the year -1", rotation("k1", "k2", kOpened, Stamp{-62167219201, 999999999}), closes},
      {"the largest seconds", rotation("k1", "k2", Stamp{INT64_MAX, 999999999}, kCloses), opened},
      {"the smallest seconds", rotation("k1", "k2", kOpened, Stamp{INT64_MIN, -1}), closes},
      // Nanoseconds are never carried into the seconds, in range or out.
      {"a whole second of nanoseconds", rotation("k1", "k2", Stamp{1781869312, 1000000000}, kCloses), openedNanos},
      {"two seconds of nanoseconds", rotation("k1", "k2", kOpened, Stamp{1782474112, 2000000000}), closesNanos},
      {"nanoseconds that would carry into the year 10000",
       rotation("k1", "k2", Stamp{253402300799, 2000000000}, kCloses), openedNanos},
      {"the largest nanoseconds", rotation("k1", "k2", Stamp{1781869312, INT32_MAX}, kCloses), openedNanos},
      {"negative nanoseconds", rotation("k1", "k2", kOpened, Stamp{1782474112, -1}), closesNanos},
      {"the smallest nanoseconds", rotation("k1", "k2", Stamp{1781869312, INT32_MIN}, kCloses), openedNanos},
  };
  for (const auto& row : rows) {
    for (const char* format : {"text", "json", "yaml"}) {
      SCOPED_TRACE(std::string(row.name) + ", " + format);
      FakeSigner signer;
      signer.answerOpen(row.answer);
      auto res = run(withRoot({"--output", format}, rotateArgs(signer.endpoint())));
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.err, row.err);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(signer.calls().size(), 1u);
    }
  }

  // The edges of the range are written alike in every format.
  FakeSigner signer;
  signer.answerOpen(rotation("k1", "k2", Stamp{253402300799, 999999999}, Stamp{-62167219200, 0}));
  auto res = run(withRoot({"--output", "json"}, rotateArgs(signer.endpoint())));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n  \"scope\": \"platform\",\n  \"old_key_id\": \"k1\",\n  \"new_key_id\": \"k2\",\n"
            "  \"opened_at\": \"9999-12-31T23:59:59.999999999Z\",\n  \"closes_at\": \"0000-01-01T00:00:00Z\"\n}\n");
}

TEST_F(SigningTest, CloseEchoesWhatItAskedFor) {
  const std::string scope = "domain:0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
  struct Case {
    const char* name;
    SignerAnswer answer;
    std::vector<std::string> root;
    std::string out;
  };
  const Case cases[] = {
      {"text", {}, {},
       "SCOPE" + std::string(scope.size() - 3, ' ') + "OLD_KEY_ID  NEW_KEY_ID\n" + scope + "  k1          k2\n"},
      {"json", {}, {"--output", "json"},
       "{\n  \"scope\": \"" + scope + "\",\n  \"old_key_id\": \"k1\",\n  \"new_key_id\": \"k2\"\n}\n"},
      {"yaml, an answer with undeclared fields", rotation("", "", std::nullopt, std::nullopt, true),
       {"--output", "yaml"}, "scope: " + scope + "\nold_key_id: k1\nnew_key_id: k2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    signer.answerClose(c.answer);
    auto res = run(withRoot(c.root, closeArgs(signer.endpoint())));
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, c.out);
    EXPECT_EQ(res.err, "");
    const auto calls = signer.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "/korvane.signing.v1.SignerService/CloseRotation");
    EXPECT_EQ(calls[0].request, "scope: \"" + scope + R"(" old_key_id: "k1" new_key_id: "k2")");
    for (const auto& kv : calls[0].metadata) EXPECT_EQ(kv.first, "user-agent");
  }
}

TEST_F(SigningTest, TheEndpointComesFromTheFlagThenTheEnvironment) {
  FakeSigner signer;
  struct Case {
    const char* name;
    std::optional<std::string> flag;
    std::optional<std::string> env;
    bool reachesSigner;
  };
  const Case cases[] = {
      {"flag", signer.endpoint(), std::nullopt, true},
      {"flag wins over the environment", signer.endpoint(), kDeadEndpoint, true},
      {"flag wins even when dead", kDeadEndpoint, signer.endpoint(), false},
      {"environment", std::nullopt, signer.endpoint(), true},
      {"empty flag falls back to the environment", std::string(), signer.endpoint(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialed_.clear();
    std::vector<std::string> args{"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"};
    if (c.flag) args.insert(args.end(), {"--signer-endpoint", *c.flag});
    std::map<std::string, std::string> env;
    if (c.env) env["KORVANE_SIGNER_ENDPOINT"] = *c.env;
    const std::size_t before = signer.calls().size();
    auto res = run(args, env);
    EXPECT_EQ(res.status, c.reachesSigner ? 0 : 1) << res.err;
    EXPECT_EQ(signer.calls().size(), before + (c.reachesSigner ? 1 : 0));
    EXPECT_THAT(dialed_, ElementsAre(c.flag && !c.flag->empty() ? *c.flag : *c.env));
  }
}

TEST_F(SigningTest, CallErrorsKeepTheirStatus) {
  const auto rotate = [](const std::string& e) { return rotateArgs(e); };
  const auto close = [](const std::string& e) { return closeArgs(e); };
  struct Row {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> args;
    SignerAnswer answer;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {"rotate: invalid argument prints the message alone", rotate, failing(3, "unknown scope \"platform\""), 2,
       "ondrik: unknown scope \"platform\"\n"},
      {"close: invalid argument", close, failing(3, "no open rotation"), 2, "ondrik: no open rotation\n"},
      {"rotate: permission denied", rotate, failing(7, "not allowed"), 1,
       "ondrik: rpc error: code = PermissionDenied desc = not allowed\n"},
      {"close: not found", close, failing(5, "no rotation for k1"), 1,
       "ondrik: rpc error: code = NotFound desc = no rotation for k1\n"},
      {"rotate: failed precondition", rotate, failing(9, "a rotation is already open"), 1,
       "ondrik: rpc error: code = FailedPrecondition desc = a rotation is already open\n"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    FakeSigner signer;
    signer.answerOpen(c.answer);
    signer.answerClose(c.answer);
    auto res = run(c.args(signer.endpoint()));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(signer.calls().size(), 1u);
  }
}

TEST_F(SigningTest, AReplyThatCannotBeParsedIsAnError) {
  const auto rotate = [](const std::string& e) { return rotateArgs(e); };
  const auto close = [](const std::string& e) { return closeArgs(e); };
  const std::string notOpen = "ondrik: rpc error: code = Internal desc = the signer's reply is not a valid "
                              "korvane.signing.v1.OpenRotationResponse\n";
  struct Row {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> args;
    std::string reply;
    std::string err;
  };
  const Row rows[] = {
      {"rotate: a field cut short", rotate, "\x0a\x05k1", notOpen},
      {"rotate: a timestamp that is not one", rotate, std::string("\x1a\x02\x08\xff", 4), notOpen},
      {"rotate: an unknown wire type", rotate, "\x0f", notOpen},
      {"close: undeclared, but cut short", close, "\x7a\x09" "abc",
       "ondrik: rpc error: code = Internal desc = the signer's reply is not a valid "
       "korvane.signing.v1.CloseRotationResponse\n"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    signingtest::RawSigner signer(c.reply);
    auto res = run(c.args(signer.endpoint()));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(signer.calls(), 1);
  }
}

TEST_F(SigningTest, ACallThatIsNeverAnsweredEndsAtItsDeadline) {
  callTimeout_ = std::chrono::milliseconds(1500);
  for (const bool rotate : {true, false}) {
    SCOPED_TRACE(rotate ? "rotate" : "close");
    FakeSigner signer;
    signer.answerOpen(hanging());
    signer.answerClose(hanging());
    const auto started = std::chrono::steady_clock::now();
    auto res = run(rotate ? rotateArgs(signer.endpoint()) : closeArgs(signer.endpoint()));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "ondrik: rpc error: code = DeadlineExceeded desc = context deadline exceeded\n");
    EXPECT_EQ(res.out, "");
    EXPECT_GE(took, *callTimeout_);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(signer.waitForCancel());
  }
}

TEST_F(SigningTest, UnreachableSignerAndFailedDial) {
  auto res = run(rotateArgs(kDeadEndpoint));
  EXPECT_EQ(res.status, 1);
  EXPECT_THAT(res.err, StartsWith("ondrik: rpc error: code = Unavailable desc = "));
  EXPECT_EQ(res.out, "");

  dialError_ = newError("no client library");
  res = run(closeArgs(kDeadEndpoint));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: signing close: dial signer: no client library\n");
  res = run(rotateArgs(kDeadEndpoint));
  EXPECT_EQ(res.err, "ondrik: signing rotate: dial signer: no client library\n");
}

TEST_F(SigningTest, LocalChecksComeFirstAndDialNothing) {
  const std::string endpointMsg = "ondrik: signing: --signer-endpoint or KORVANE_SIGNER_ENDPOINT must be set\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no endpoint", {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"}, {}, 2, endpointMsg},
      {"no endpoint is reported before an empty scope", {"signing", "rotate", "--scope", "", "--new-key-id", ""},
       {}, 2, endpointMsg},
      {"an empty variable counts as unset", {"signing", "close", "--scope", "", "--old", "", "--new", ""},
       {{"KORVANE_SIGNER_ENDPOINT", ""}}, 2, endpointMsg},
      {"the API server is no endpoint",
       {"--server", "http://127.0.0.1:1", "signing", "rotate", "--scope", "p", "--new-key-id", "k"}, {}, 2,
       endpointMsg},
      {"empty scope after the endpoint", rotateArgs(kDeadEndpoint, {"--scope", "", "--new-key-id", ""}), {}, 2,
       "ondrik: signing rotate: --scope is required\n"},
      {"empty new key id", rotateArgs(kDeadEndpoint, {"--new-key-id", ""}), {}, 2,
       "ondrik: signing rotate: --new-key-id is required\n"},
      {"close: empty scope first", closeArgs(kDeadEndpoint, {"--new", "", "--old", "", "--scope", ""}), {}, 2,
       "ondrik: signing close: --scope is required\n"},
      {"close: then --old", closeArgs(kDeadEndpoint, {"--new", "", "--old", ""}), {}, 2,
       "ondrik: signing close: --old is required\n"},
      {"close: then --new", closeArgs(kDeadEndpoint, {"--new", ""}), {}, 2,
       "ondrik: signing close: --new is required\n"},
      {"rotate: flags not given", {"signing", "rotate", "--signer-endpoint", kDeadEndpoint}, {}, 1,
       "ondrik: required flag(s) \"new-key-id\", \"scope\" not set\n"},
      {"close: flags not given", {"signing", "close"}, {}, 1,
       "ondrik: required flag(s) \"new\", \"old\", \"scope\" not set\n"},
      {"extra word", rotateArgs(kDeadEndpoint, {"extra"}), {}, 2,
       "unknown command \"extra\" for \"ondrik signing rotate\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialed_.clear();
    auto env = c.env;
    env.emplace("KORVANE_SIGNER_ENDPOINT", testkit::kUnset);
    auto res = run(c.args, env);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(dialed_.empty());
  }
  auto res = run({"signing"});
  EXPECT_EQ(res.status, 0);
  EXPECT_THAT(res.out, ::testing::HasSubstr("rotate"));
}

// A gRPC target has no user part: one is refused before anything is dialed
// (its resolver would take it for part of a host name), naming where it came
// from and showing it as ***.
TEST_F(SigningTest, AnEndpointWithAUserPartIsRefusedAndNothingIsDialed) {
  const std::string pw = "sig3cretpassw0rd";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string variable;  // KORVANE_SIGNER_ENDPOINT, unset when empty
    std::string err;
  };
  const std::vector<std::string> rotateByVar = {"signing", "rotate", "--scope", "platform", "--new-key-id", "k2"};
  const std::vector<std::string> closeByVar = {"signing", "close", "--scope", "platform", "--old", "k1", "--new", "k2"};
  const std::string byFlag = "ondrik: signing: --signer-endpoint must not carry a user part: ";
  const std::string byVar = "ondrik: signing: KORVANE_SIGNER_ENDPOINT must not carry a user part: ";
  const Case cases[] = {
      {"a user", rotateArgs("user@127.0.0.1:5"), "", byFlag + R"("***@127.0.0.1:5")" "\n"},
      {"a user and a password", rotateArgs("user:" + pw + "@127.0.0.1:5"), "", byFlag + R"("***@127.0.0.1:5")" "\n"},
      {"close, the flag", closeArgs("user:" + pw + "@signer.test:5"), "", byFlag + R"("***@signer.test:5")" "\n"},
      {"the variable", rotateByVar, "user:" + pw + "@127.0.0.1:5", byVar + R"("***@127.0.0.1:5")" "\n"},
      {"close, the variable", closeByVar, "user@127.0.0.1:5", byVar + R"("***@127.0.0.1:5")" "\n"},
      {"a dns: URI", rotateByVar, "dns:///user:" + pw + "@127.0.0.1:5", byVar + R"("dns:///***@127.0.0.1:5")" "\n"},
      {"a dns: URI without slashes", rotateArgs("dns:user:" + pw + "@127.0.0.1:5"), "",
       byFlag + R"("dns:***@127.0.0.1:5")" "\n"},
      {"the DNS server a dns: URI names", rotateArgs("dns://user:" + pw + "@127.0.0.1:53/signer.test:5"), "",
       byFlag + R"("dns://***@127.0.0.1:53/signer.test:5")" "\n"},
      {"both of a dns: URI", rotateByVar, "dns://a:" + pw + "@127.0.0.1:53/b:" + pw + "@signer.test:5",
       byVar + R"("dns://***@127.0.0.1:53/***@signer.test:5")" "\n"},
      {"the flag wins over a variable without one", rotateArgs("user@127.0.0.1:5"), kDeadEndpoint,
       byFlag + R"("***@127.0.0.1:5")" "\n"},
      {"a user with a control character", rotateArgs("us\ter@127.0.0.1:5"), "", byFlag + R"("***@127.0.0.1:5")" "\n"},
      {"a control character in the host, escaped", rotateArgs("user@127.0.0.1\n:5"), "",
       byFlag + R"("***@127.0.0.1\n:5")" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialed_.clear();
    auto res = run(c.args, {{"KORVANE_SIGNER_ENDPOINT", c.variable.empty() ? testkit::kUnset : c.variable}});
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.err, c.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(dialed_.empty());
  }
  // What DNS is not asked for keeps its "@": a flag without a user part is
  // dialed whatever the variable holds, and so is a Unix socket's path.
  dialError_ = newError("not dialed here");
  for (const std::string& flag : {kDeadEndpoint, std::string("unix:/run/signer@1.sock")}) {
    SCOPED_TRACE(flag);
    dialed_.clear();
    auto res = run(rotateArgs(flag), {{"KORVANE_SIGNER_ENDPOINT", "user:" + pw + "@127.0.0.1:5"}});
    EXPECT_EQ(res.err, "ondrik: signing rotate: dial signer: not dialed here\n");
    EXPECT_THAT(dialed_, ElementsAre(flag));
  }
}

TEST_F(SigningTest, AnInterruptEndsACallThatIsNeverAnswered) {
  // A late interrupt, after the run released its signal watch, must not end
  // the test process.
  struct sigaction quiet {};
  struct sigaction previous {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  ::sigaction(SIGINT, &quiet, &previous);
  for (const bool rotate : {true, false}) {
    SCOPED_TRACE(rotate ? "rotate" : "close");
    FakeSigner signer;
    signer.answerOpen(hanging());
    signer.answerClose(hanging());
    const pthread_t runner = ::pthread_self();
    std::thread interrupter([&] {
      if (!signer.waitForCalls(1)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ::pthread_kill(runner, SIGINT);
    });
    auto res = run(rotate ? rotateArgs(signer.endpoint()) : closeArgs(signer.endpoint()));
    interrupter.join();
    // Cancelled, not ended by the call's deadline.
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.err, "ondrik: rpc error: code = Canceled desc = context canceled\n");
    EXPECT_EQ(res.out, "");
    // The signer saw the call cancelled, not merely abandoned.
    EXPECT_TRUE(signer.waitForCancel());
  }
  ::sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace ondrik
