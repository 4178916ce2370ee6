/*
 * Checks how Poll turns a series of device-token answers into pauses, further requests and one
 * final result. A Fixture queues the answers on a local fake server, points a client without
 * credentials at it and hands Poll a clock that only records its pauses, so minutes of waiting
 * take no real time. Answers must be queued before Poll starts; afterwards a test compares the
 * result, the recorded pauses and the number of requests the server saw. The transport tests aim
 * the client at other endpoints, and the last test leaves the clock out to measure a real pause
 * being cut.
 */
#include "cmd/ondrik/internal/auth/devicecode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cmd/ondrik/internal/httpclient/httpclient.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/testkit/fake_control_plane.h"

namespace ondrik::auth {
namespace {

using std::chrono::seconds;

// A clock that jumps forward by each pause and remembers the pauses.
class FakeClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return now; }
  // The pause is recorded and the time moved before onSleep runs, and the context is read last. A
  // hook that cancels the context therefore makes this same call return false, as if the
  // cancellation had come in the middle of the pause.
  bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const override {
    sleeps.push_back(d);
    now += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    if (onSleep) onSleep();
    return !ctx.cancelled();
  }

  // Sleep is const, so the state it changes has to be mutable. The fixed start keeps expiry tests
  // independent of the machine's time.
  mutable std::chrono::system_clock::time_point now{seconds(1'700'000'000)};
  mutable std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void()> onSleep;
};

// Each answer is played once, in order, by a fake control plane; the
// client is the one sign-in builds, without credentials.
constexpr const char* kTokenPath = "/v1/auth/device-token";

// Both arguments are pasted into the JSON unescaped, so they must hold no quotes or backslashes.
// refusal("slow_down") gives status 400 with {"code":"slow_down","detail":""}.
testkit::Answer refusal(const char* code, const char* detail = "") {
  return testkit::json(400, std::string(R"({"code":")") + code + R"(","detail":")" + detail + "\"}");
}

const char* kToken = R"({"access_token":"tok","token_type":"Bearer","expires_in":3600,"scope":"all"})";

// An ASSERT cannot be used in a function that returns a value, so a failed build is recorded by
// EXPECT and reported to the caller as a null pointer.
std::shared_ptr<client::ClientInterface> clientFor(const std::string& server) {
  auto built = httpclient::NewUnauthenticatedClient(server, {});
  EXPECT_TRUE(built.has_value()) << built.error().text();
  return built.has_value() ? *built : nullptr;
}

// The order of the members matters: api is built from server.url(), so server has to be declared
// first. Destruction runs the other way, so the fixture lets go of its client before the server
// goes.
struct Fixture {
  testkit::FakeControlPlane server;
  std::shared_ptr<client::ClientInterface> api = clientFor(server.url());
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Context ctx = Context::background().withCancel();

  // Answers the polls in order; the fake fails the test for an answer never
  // asked for and for a request beyond them.
  void answers(const std::vector<testkit::Answer>& seq) {
    for (const auto& a : seq) server.on("POST", kTokenPath, a);
  }
  Result<PollResult> poll(std::chrono::nanoseconds interval = seconds(5),
                          std::optional<std::chrono::system_clock::time_point> expiry = std::nullopt) {
    return pollWith(*api, interval, expiry);
  }
  // Lets a test poll an endpoint other than the fixture's server while keeping the fixture's clock
  // and context, so pauses can still be counted.
  Result<PollResult> pollWith(client::ClientInterface& through, std::chrono::nanoseconds interval = seconds(5),
                              std::optional<std::chrono::system_clock::time_point> expiry = std::nullopt) {
    PollOptions o;
    o.DeviceCode = "dev-code";
    o.Interval = interval;
    o.Expiry = expiry;
    // Without this assignment Poll would pause in real time, which is what the last test relies
    // on.
    o.Clock = clock;
    return Poll(ctx, &through, o);
  }
  std::size_t polls() const { return server.requests("POST", kTokenPath).size(); }
};

// The pauses follow from the answers: none before the first request, then one after each waiting
// answer, so a case lists one pause fewer than it lists answers.
TEST(Poll, PacesBetweenAttempts) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds interval;
    std::vector<testkit::Answer> answers;
    std::vector<std::chrono::nanoseconds> pauses;
  };
  // In the slow_down case the interval starts at 5 s and each slow_down adds 5 s before the pause,
  // giving 10, 15 and 20 s. The authorization_pending after them pauses 20 s again, which shows
  // that the increase is kept and not reset.
  const Case cases[] = {
      {"first request at once", seconds(5), {testkit::json(200, kToken)}, {}},
      {"pending keeps the interval", seconds(3),
       {refusal("authorization_pending"), refusal("authorization_pending"), testkit::json(200, kToken)},
       {seconds(3), seconds(3)}},
      {"slow_down adds five seconds for good", seconds(5),
       {refusal("slow_down"), refusal("slow_down"), refusal("slow_down"), refusal("authorization_pending"),
        testkit::json(200, kToken)},
       {seconds(10), seconds(15), seconds(20), seconds(20)}},
      {"zero interval means five seconds", seconds(0),
       {refusal("authorization_pending"), testkit::json(200, kToken)}, {seconds(5)}},
      {"negative interval means five seconds", seconds(-2),
       {refusal("authorization_pending"), testkit::json(200, kToken)}, {seconds(5)}},
      {"the status plays no part", seconds(1),
       {testkit::json(500, R"({"code":"authorization_pending"})"), testkit::json(200, kToken)}, {seconds(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own fixture, since recorded pauses and requests would otherwise add up
    // across cases.
    Fixture f;
    f.answers(c.answers);
    auto got = f.poll(c.interval);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->AccessToken, "tok");
    EXPECT_EQ(got->TokenType, "Bearer");
    EXPECT_EQ(got->ExpiresIn, 3600);
    // Comparing whole vectors checks the order and number of the pauses as well as their lengths,
    // so an extra pause fails too.
    EXPECT_EQ(f.clock->sleeps, c.pauses);
    EXPECT_EQ(f.polls(), c.answers.size());
  }
}

// Every poll is the same request: the device code alone, and no credential
// (sign-in has none yet).
TEST(Poll, SendsOnlyTheDeviceCodeWithoutCredentials) {
  Fixture f;
  f.answers({refusal("authorization_pending"), testkit::json(200, kToken)});
  ASSERT_TRUE(f.poll().has_value());
  const auto sent = f.server.requests();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kTokenPath);
    EXPECT_EQ(r.rawQuery, "");
    EXPECT_EQ(r.body, R"({"device_code":"dev-code"})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Cookie"));
  }
}

// Each of these answers is final: Poll must return after one request and no pause, whether the
// outcome is a token, a FlowError or a general error.
TEST(Poll, EndsWithTheAnswersOutcome) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    std::string want;       // error text; empty for success
    const char* flowCode;   // the FlowError's code, when one is expected
  };
  // The code is matched exactly and read from the "code" field alone. "Slow_Down" and a code
  // placed under "error" therefore end the flow instead of continuing it, and a body that is not
  // JSON is reported with an empty code and an empty detail.
  const Case cases[] = {
      {"empty token is a success",
       testkit::json(200, R"({"access_token":"","token_type":"Bearer","expires_in":0})"), "", nullptr},
      {"any 2xx", testkit::json(201, kToken), "", nullptr},
      {"denied hides the detail", refusal("access_denied", "user said no"),
       "device-code authorization was denied; run 'ondrik login' again", "access_denied"},
      {"expired", refusal("expired_token", "too late"), "device code expired; run 'ondrik login' again",
       "expired_token"},
      {"invalid_grant without detail", refusal("invalid_grant"), "device flow invalid_grant", "invalid_grant"},
      {"invalid_grant with detail", refusal("invalid_grant", "code reused"), "device flow invalid_grant: code reused",
       "invalid_grant"},
      {"html error page", testkit::raw(502, "text/html", "<html>bad gateway</html>"),
       R"(auth.Poll: unexpected device-token response (status=502, code=""): )", nullptr},
      {"waiting code in capitals", refusal("Slow_Down", "x"),
       R"(auth.Poll: unexpected device-token response (status=400, code="Slow_Down"): x)", nullptr},
      {"code read from code only", testkit::json(400, R"({"error":"authorization_pending","detail":"d"})"),
       R"(auth.Poll: unexpected device-token response (status=400, code=""): d)", nullptr},
      {"unknown code", testkit::json(429, R"({"code":"rate_limited","detail":"wait"})"),
       R"(auth.Poll: unexpected device-token response (status=429, code="rate_limited"): wait)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.answers({c.answer});
    auto got = f.poll();
    EXPECT_TRUE(f.clock->sleeps.empty());
    EXPECT_EQ(f.polls(), 1u);
    // An empty want stands for success, so the checks on the error below have to be skipped.
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().text();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.want);
    // as gives a null pointer when the error holds no FlowError. That is the expected result for
    // unexpected answers, which callers can thus tell apart from refusals the flow knows.
    const auto* flow = as<FlowError>(got.error());
    if (c.flowCode == nullptr) {
      EXPECT_EQ(flow, nullptr);
    } else {
      ASSERT_NE(flow, nullptr);
      EXPECT_EQ(flow->Code, c.flowCode);
    }
  }
}

// A request that never got an answer, and an answer whose body ended early,
// end the flow at once with the transport's cause.
TEST(Poll, EndsWithTheTransportsFailure) {
  {
    SCOPED_TRACE("nothing listens");
    const std::string url = "http://127.0.0.1:" + std::to_string(httpx::testing::closedPort());
    auto api = clientFor(url);
    ASSERT_NE(api, nullptr);
    Fixture f;
    auto got = f.pollWith(*api);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "auth.Poll: post device-token: Post \"" + url + kTokenPath + "\": dial tcp " +
                                      url.substr(7) + ": connect: connection refused");
    EXPECT_TRUE(f.clock->sleeps.empty());
  }
  {
    SCOPED_TRACE("a pending code cut short");
    const std::string body = R"({"code":"authorization_pending","detail":""})";
    // The header promises ten bytes more than are sent: the body has 44 bytes and Content-Length
    // says 54. The reader is still waiting for the rest when the connection ends.
    httpx::testing::RawServer cut(fmt::format(
        "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
        body.size() + 10, body));
    auto api = clientFor(cut.url(""));
    ASSERT_NE(api, nullptr);
    Fixture f;
    auto got = f.pollWith(*api);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "auth.Poll: read body: unexpected EOF");
    // The part that did arrive is complete JSON with a waiting code. Had Poll acted on it despite
    // the read error, there would be a pause here and a second request.
    EXPECT_TRUE(f.clock->sleeps.empty());
    EXPECT_EQ(cut.requests().size(), 1u);
  }
}

TEST(Poll, SuccessBodyThatIsNotATokenRecord) {
  // The bodies fail in different ways: no JSON, no content, an array instead of an object, and a
  // string where a number belongs. Only the start of the message is compared, as the rest is the
  // parser's own wording.
  for (const char* body : {"not json", "", R"(["a"])", R"({"expires_in":"soon"})"}) {
    SCOPED_TRACE(body);
    Fixture f;
    f.answers({testkit::json(200, body)});
    auto got = f.poll();
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().text().starts_with("auth.Poll: parse success body: ")) << got.error().text();
  }
}

TEST(Poll, ExpiryIsCheckedBeforeEachRequest) {
  {
    SCOPED_TRACE("expiry equal to now: no request at all");
    Fixture f;
    // The limit itself already counts as expired: with expiry equal to now, Poll must give up
    // before its first request.
    auto got = f.poll(seconds(5), f.clock->now);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), ErrSessionExpired);
    EXPECT_EQ(got.error().text(), "device-code session expired before approval; restart with `ondrik login`");
    EXPECT_EQ(f.polls(), 0u);
  }
  {
    SCOPED_TRACE("expires between polls");
    Fixture f;
    f.answers({refusal("authorization_pending"), refusal("authorization_pending"), refusal("authorization_pending")});
    auto got = f.poll(seconds(5), f.clock->now + seconds(12));  // polls at 0, 5 and 10 s; 15 s is too late
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), ErrSessionExpired);
    EXPECT_EQ(f.polls(), 3u);
  }
}

TEST(Poll, RefusesMissingInputsWithoutSending) {
  Fixture f;
  PollOptions o;
  // One input is missing at a time. The code is set while the client is null, then cleared once a
  // real client is passed, so each message can be tied to its own check.
  o.DeviceCode = "x";
  EXPECT_EQ(Poll(f.ctx, nullptr, o).error().text(), "auth.Poll: nil client");
  o.DeviceCode.clear();
  EXPECT_EQ(Poll(f.ctx, f.api.get(), o).error().text(), "auth.Poll: empty device code");
  EXPECT_TRUE(f.server.requests().empty());
}

TEST(Poll, CancellationEndsTheFlowWithoutAnotherRequest) {
  {
    SCOPED_TRACE("cancelled before the first attempt");
    Fixture f;
    // Poll has to look at the context before it sends anything, or this cancelled run would still
    // reach the server once.
    f.ctx.cancel();
    auto got = f.poll();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "context canceled");
    EXPECT_TRUE(is(got.error(), ErrCanceled));
    EXPECT_EQ(f.polls(), 0u);
  }
  {
    SCOPED_TRACE("cancelled during a pause");
    Fixture f;
    f.answers({refusal("authorization_pending")});
    // The hook runs inside FakeClock::Sleep, after the pause is recorded, so one pause is counted
    // although it is reported as interrupted.
    f.clock->onSleep = [&] { f.ctx.cancel(); };
    auto got = f.poll();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "context canceled");
    EXPECT_EQ(f.clock->sleeps.size(), 1u);
    EXPECT_EQ(f.polls(), 1u);
  }
}

// With the real clock an interrupt must not wait out the server's interval,
// however large the interval is.
TEST(Poll, RealClockPauseEndsAtCancellation) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds interval;
    const char* code;
  };
  // The slow_down cases cover overflow: five seconds added to the largest value, or to one second
  // less than it, do not fit in the type. The second would end four seconds past the maximum. A
  // wrapped, negative pause would end at once and lead to another poll.
  const Case cases[] = {
      {"a minute", seconds(60), "authorization_pending"},
      {"the largest interval", std::chrono::nanoseconds::max(), "authorization_pending"},
      {"slow_down on the largest interval", std::chrono::nanoseconds::max(), "slow_down"},
      {"slow_down just below the largest", std::chrono::nanoseconds::max() - seconds(1), "slow_down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.answers({refusal(c.code)});
    PollOptions o;
    o.DeviceCode = "dev-code";
    o.Interval = c.interval;
    // Cancelled once the first poll has been answered, however slow the
    // machine: the run is then in its pause.
    std::thread canceller([ctx = f.ctx, &f] {
      // The deadline keeps this thread from looping forever if no request ever arrives. It then
      // cancels anyway, so Poll is released as well.
      const auto deadline = std::chrono::steady_clock::now() + seconds(30);
      while (f.polls() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // A recorded request does not mean that Poll has read the answer yet. The extra wait lets it
      // reach the pause, so that the cancellation hits the pause and not the request.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ctx.cancel();
    });
    auto got = Poll(f.ctx, f.api.get(), o);
    // The join comes before any ASSERT, because an early return would destroy a thread that is
    // still joinable and terminate the program. The thread also refers to f, which must outlive
    // it.
    canceller.join();
    // The cancellation cut the pause: a pause that ran out would have polled
    // again.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "context canceled");
    EXPECT_EQ(f.polls(), 1u);
  }
}

}  // namespace
}  // namespace ondrik::auth
