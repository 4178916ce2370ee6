// The client core: NewClient and its options, the method skeleton (builder,
// context, editors, header check, doer) and its errors, over a fake doer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client {
namespace {

// Runs the client's calls against a doer that sends nothing. FakeDoer first records the request
// and whether its context was cancelled, then returns the preset error if there is one, or else
// the preset answer, so a failed send still counts as sent. The tests build clients with
// mustClient, pass them editors made by noting, and compare the shared log and the recorded
// requests with what the call should have done. Recording takes no lock, so one FakeDoer serves
// one thread.
class FakeDoer : public httpx::Doer {
 public:
  Result<httpx::Response> Do(const httpx::Request& req) override {
    sent.push_back(req);
    sawCancelled.push_back(req.ctx.cancelled());
    if (error) return fail(*error);
    return answer;
  }
  std::vector<httpx::Request> sent;
  std::vector<bool> sawCancelled;
  httpx::Response answer;
  // While set it wins over `answer` on every call, so a test has to reset it before it can get an
  // answer again.
  std::optional<Error> error;
};

// An editor that notes its name and sets the header `name` to `value`.
RequestEditorFn noting(std::vector<std::string>& log, std::string name, std::string header = "",
                       std::string value = "") {
  // The log is held by reference and must outlive every client that keeps the editor; the strings
  // are copied. With an empty `header` the editor only logs its name.
  return [&log, name, header, value](const Context&, httpx::Request& req) -> Result<void> {
    log.push_back(name);
    if (!header.empty()) req.header.set(header, value);
    return ok();
  };
}

// EXPECT is used because gtest's ASSERT macros only compile in functions returning void. A failed
// NewClient is reported here and yields null.
std::shared_ptr<Client> mustClient(std::string server, std::vector<ClientOption> opts = {}) {
  auto c = NewClient(std::move(server), std::move(opts));
  EXPECT_TRUE(c.has_value());
  return c.has_value() ? *c : nullptr;
}

TEST(NewClient, ServerAlwaysEndsInASlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},
      {"https://cp.example", "https://cp.example/"},
      {"https://cp.example/", "https://cp.example/"},
      {"https://cp.example/base", "https://cp.example/base/"},
      {"https://cp.example/base/", "https://cp.example/base/"},
      // Appended to the whole text, also after a query or fragment.
      {"https://cp.example/base?x=1", "https://cp.example/base?x=1/"},
      {"not a url", "not a url/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mustClient(in)->Server, want) << in;
  // With no doer given, the platform's HTTP client.
  EXPECT_NE(mustClient("")->Doer, nullptr);
}

TEST(NewClient, OptionsRunInOrderAndTheFirstErrorEndsIt) {
  auto first = std::make_shared<FakeDoer>();
  auto second = std::make_shared<FakeDoer>();
  std::string seenServer;
  auto c = mustClient("https://cp.example/api",
                      {WithHTTPClient(first), WithHTTPClient(second), [&](ClientCore& core) -> Result<void> {
                         seenServer = core.Server;
                         return ok();
                       }});
  // Both options set the same field, so the survivor shows the order: run in reverse, `first`
  // would be left.
  EXPECT_EQ(c->Doer, second);
  // Options see the server before the "/" is appended.
  EXPECT_EQ(seenServer, "https://cp.example/api");

  const Error boom = newError("option failed");
  bool laterRan = false;
  // The options are passed one by one here, while mustClient passes them as a vector.
  auto failed = NewClient("x", [&](ClientCore&) -> Result<void> { return fail(boom); },
                          [&](ClientCore&) -> Result<void> {
                            laterRan = true;
                            return ok();
                          });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), boom);
  EXPECT_FALSE(laterRan);
}

TEST(ClientMethods, EditorsRunClientFirstThenPerCallAfterTheBuilder) {
  auto doer = std::make_shared<FakeDoer>();
  std::vector<std::string> log;
  auto c = mustClient("https://cp.example/api",
                      {WithHTTPClient(doer), WithRequestEditorFn(noting(log, "bearer", "Authorization", "Bearer t")),
                       WithRequestEditorFn(noting(log, "second"))});
  ClientInterface& api = *c;

  // The builder's header parameter is replaced by the client's editor, and
  // that by the per-call editor.
  ListNodruneArtifactsParams p;
  p.Authorization = "Bearer from-param";
  p.Limit = 5;
  auto r = api.ListNodruneArtifacts(Context::background(), &p,
                                    {noting(log, "call", "Authorization", "Bearer per-call"), noting(log, "last")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"bearer", "second", "call", "last"}));
  ASSERT_EQ(doer->sent.size(), 1u);
  EXPECT_EQ(doer->sent[0].url, "https://cp.example/api/v1/artifacts/nodrune?limit=5");
  // values() gives a list, so a single element proves that each set replaced the one before:
  // "Bearer from-param", then "Bearer t", then "Bearer per-call".
  EXPECT_EQ(doer->sent[0].header.values("Authorization"), std::vector<std::string>{"Bearer per-call"});
}

TEST(ClientMethods, TheRequestCarriesTheCallersContext) {
  auto doer = std::make_shared<FakeDoer>();
  auto c = mustClient("http://cp.example", {WithHTTPClient(doer)});
  Context ctx = Context::background().withCancel();
  ctx.cancel();
  // The call succeeds although its context is cancelled: the method only hands the context on, and
  // acting on it is left to the doer, which here ignores it.
  ASSERT_TRUE(c->GetAuthWhoami(ctx).has_value());
  ASSERT_TRUE(c->GetAuthWhoami(Context::background()).has_value());
  // The second call shows false, so a cancelled context does not stay with the client for later
  // calls.
  EXPECT_EQ(doer->sawCancelled, (std::vector<bool>{true, false}));
}

TEST(ClientMethods, ErrorsComeBackUnchanged) {
  auto doer = std::make_shared<FakeDoer>();
  std::vector<std::string> log;
  const Error denied = newError("editor says no");

  // A builder error: no editor runs, nothing is sent.
  auto bad = mustClient("http://[::1", {WithHTTPClient(doer), WithRequestEditorFn(noting(log, "client"))});
  auto built = bad->DeleteAuthTokenByID(Context::background(), codec::Uuid());
  ASSERT_FALSE(built.has_value());
  // NewClient took the address without complaint; the parse fails only when a method builds its
  // request. The "/" in the text is the one NewClient appended.
  EXPECT_EQ(built.error().text(), R"(parse "http://[::1/": missing ']' in host)");

  // An IPv4 address and port without a scheme fails with the text that
  // NewClient made of it.
  auto ip = mustClient("10.0.0.1:8080", {WithHTTPClient(doer)});
  auto ipr = ip->GetAuthWhoami(Context::background());
  ASSERT_FALSE(ipr.has_value());
  EXPECT_EQ(ipr.error().text(), R"(parse "10.0.0.1:8080/": first path segment in URL cannot contain colon)");

  // An editor error stops the later editors and the sending.
  auto c = mustClient("http://cp.example",
                      {WithHTTPClient(doer), WithRequestEditorFn(noting(log, "client")),
                       WithRequestEditorFn([&](const Context&, httpx::Request&) -> Result<void> { return fail(denied); }),
                       WithRequestEditorFn(noting(log, "never"))});
  auto edited = c->PostAuthSignOutGlobal(Context::background(), {noting(log, "never either")});
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(edited.error(), denied);
  // The log is shared with the first client, whose editor has the same name. Had that editor run
  // in spite of the builder error, "client" would be listed twice.
  EXPECT_EQ(log, std::vector<std::string>{"client"});
  // All three clients so far share this doer, so the check covers each of the failures above.
  EXPECT_TRUE(doer->sent.empty());

  // The doer's error, and any status, come back as they are.
  auto plain = mustClient("http://cp.example", {WithHTTPClient(doer)});
  const Error transport = newError("connection refused");
  doer->error = transport;
  auto sendFailed = plain->GetAuthTokens(Context::background());
  ASSERT_FALSE(sendFailed.has_value());
  EXPECT_EQ(sendFailed.error(), transport);
  // Without the reset the preset error would hide the answer set below.
  doer->error.reset();
  doer->answer.status = 503;
  doer->answer.body = "{\"title\":\"down\"}";
  auto answered = plain->GetAuthTokens(Context::background());
  ASSERT_TRUE(answered.has_value());
  // A 503 is an answer, not an error: the Result holds a value, and judging the status is left to
  // the caller.
  EXPECT_EQ(answered->status, 503);
  EXPECT_EQ(answered->body, "{\"title\":\"down\"}");
}

TEST(ClientMethods, HeaderValuesWithControlCharactersAreNeverSent) {
  auto doer = std::make_shared<FakeDoer>();
  struct Case {
    // A std::string, so that a value can hold a NUL. That case gives its length, 9, because a
    // plain literal would end at the NUL: seven characters of "Bearer ", the NUL and "t".
    std::string value;
    bool sent;
  };
  // CR, LF, NUL and DEL are refused wherever they stand, even at the very end. A tab passes, and
  // so do bytes above 0x7f, such as the two of a UTF-8 letter.
  const std::vector<Case> cases = {
      {"Bearer t\r\nX-Injected: 1", false},
      {"Bearer t\nX-Injected: 1", false},
      {"Bearer t\r", false},
      {std::string("Bearer \0t", 9), false},
      {"Bearer \x7f", false},
      {"Bearer\tt", true},
      {"Bearer t\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the count below is two when both calls go out and zero when
    // both are refused.
    doer->sent.clear();
    // Through an editor, as the bearer token arrives...
    std::vector<std::string> log;
    auto viaEditor = mustClient(
        "http://cp.example", {WithHTTPClient(doer), WithRequestEditorFn(noting(log, "bearer", "Authorization", c.value))});
    auto r1 = viaEditor->GetAuthWhoami(Context::background());
    // ...and through a header parameter.
    ListNodruneArtifactsParams p;
    p.Authorization = c.value;
    auto viaParam = mustClient("http://cp.example", {WithHTTPClient(doer)});
    auto r2 = viaParam->ListNodruneArtifacts(Context::background(), &p);
    // Both routes must agree. The refusal of the editor's value shows that the check runs after
    // the editors, not just on what the builder made.
    EXPECT_EQ(r1.has_value(), c.sent);
    EXPECT_EQ(r2.has_value(), c.sent);
    EXPECT_EQ(doer->sent.size(), c.sent ? 2u : 0u);
    if (!c.sent) {
      // The text names the field but leaves out its value, so a bearer token does not end up in an
      // error message.
      EXPECT_EQ(r1.error().text(), R"(invalid header field value for "Authorization": control character)");
      EXPECT_EQ(r2.error().text(), R"(invalid header field value for "Authorization": control character)");
    }
  }
  auto c = mustClient("http://cp.example", {WithHTTPClient(doer)});
  auto badName = c->GetAuthWhoami(Context::background(),
                                  {[](const Context&, httpx::Request& req) -> Result<void> {
                                    // The value is a plain "v", so the name alone causes the
                                    // refusal.
                                    req.header.set("X-A\r\nB", "v");
                                    return ok();
                                  }});
  ASSERT_FALSE(badName.has_value());
  // In this raw literal \r and \n are a backslash and a letter: the error text shows the name
  // escaped and stays on one line.
  EXPECT_EQ(badName.error().text(), R"(invalid header field name "X-A\r\nB")");
}

}  // namespace
}  // namespace ondrik::client
