// Build and its fetches over a real API client whose transport is a
// scripted double.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "cmd/ondrik/internal/support/bundle.h"
#include "pkg/openapi/v1/client/client.h"
#include "tests/cmd/ondrik/internal/support/readback/readback.h"
#include "tests/testkit/env_map.h"

namespace ondrik::support {
namespace {

using testkit::mapEnv;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing::TempDir;

// Stands in the profile, the environment and some of the server answers, so one search of the
// output for this string covers each way it could get there.
constexpr std::string_view kCanary = "kvn_CANARY_7f3a9c";
// Longer than the steps between which the mask looks at the run.
constexpr std::size_t kLongText = 256 * 1024;

// Answers by path and records the paths asked for, in order. Answering
// `stopAt`, it cancels the run as a signal would once the answer is in.
class ScriptedDoer final : public httpx::Doer {
 public:
  // Keyed by the url from "/v1/" on, so the host the client was built with plays no part in the
  // lookup.
  std::map<std::string, Result<httpx::Response>> answers;
  std::vector<httpx::Request> seen;
  std::string stopAt;

  // A call is recorded before it is answered, so a path without a script still shows up in
  // paths(). Its error names the path, which lets a test tell a forgotten script from a scripted
  // failure.
  Result<httpx::Response> Do(const httpx::Request& req) override {
    seen.push_back(req);
    // The url has to contain "/v1/": otherwise find gives npos and substr throws.
    const auto path = req.url.substr(req.url.find("/v1/"));
    // Cancels without failing the call: the scripted answer is still returned below, so the caller
    // holds a complete response on a run that is already over.
    if (path == stopAt) req.ctx.cancel();
    auto it = answers.find(path);
    if (it == answers.end()) return fail(newError("no script for " + path));
    return it->second;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : seen) out.push_back(r.url.substr(r.url.find("/v1/")));
    return out;
  }
};

// Returns a Result so that it can be stored as a script or returned straight from a fetch
// callback; a test can still change the response inside it, as the one for cut bodies does.
Result<httpx::Response> answer(int status, std::string body) {
  httpx::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// A complete, valid set of options over four scripted endpoints. The doer is shared between the
// client and the test, so answers changed after construction take effect on the next request, and
// the requests seen can be read back.
struct Fixture {
  std::shared_ptr<ScriptedDoer> doer = std::make_shared<ScriptedDoer>();
  BuildOptions opts;

  Fixture() {
    // The bodies are chosen to show any rewriting: a trailing space after the version document, a
    // health answer that is not JSON, and a 203 that has to count as success like a 200.
    doer->answers = {
        {"/v1/version", answer(200, R"({"version":"9.9.9"} )")},
        {"/v1/health", answer(200, "not json at all\n")},
        {"/v1/openapi.json", answer(203, R"({"openapi":"3.0.3","components":{"securitySchemes":{"apiKey":{}}}})")},
        {"/v1/auth/whoami", answer(200, R"({"principal_type":"user","subject":"alice"})")},
    };
    auto c = client::NewClient("http://control.test", client::WithHTTPClient(doer));
    // A constructor cannot use the ASSERT macros, since they return from the function.
    EXPECT_TRUE(c.has_value());
    opts.Client = *c;
    opts.Profile = profile::Profile{"default", "https://control.test", std::string(kCanary)};
    opts.Env = mapEnv({{"KORVANE_URL", "https://control.test"}, {"KORVANE_TOKEN", std::string(kCanary)}});
    // Only two of these four names have a value in Env; the other two must not appear in
    // env-redacted.txt.
    opts.EnvNames = {"PATH", "KORVANE_TOKEN", "KORVANE_URL", "KORVANE_NOT_SET"};
    opts.Now = Time(1700000000s);
    // The empty commit and date come out as "unknown" in version.txt.
    opts.Version = VersionInfo{"1.4.0", "", ""};
    // Deliberately unsorted: command-tree.txt is expected in sorted order, with "support" ahead of
    // "support bundle".
    opts.CommandTree = {"whoami", "support bundle", "support"};
  }
};

TEST(FetchJSON, SuccessBodiesAsTheyCameOtherStatusesAsErrors) {
  // 255 + 2 + 43 = 300 bytes. The two-byte character takes bytes 256 and 257, so a cut after 256
  // bytes keeps its first byte alone, and the expected text has that lone byte followed by the
  // ellipsis.
  const std::string longBody = std::string(255, 'a') + "\u00e9" + std::string(43, 'b');  // 300 bytes
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string want;  // the body, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"200 not JSON", 200, " not json ", " not json ", true},
      {"204 empty", 204, "", "", true},
      {"299", 299, "{}", "{}", true},
      {"300", 300, "moved", "HTTP 300: moved", false},
      {"401 is no special case", 401, R"({"code":"unauthorized"})", R"(HTTP 401: {"code":"unauthorized"})", false},
      {"404", 404, "", "HTTP 404: ", false},
      // Cut at 256 bytes, here inside the two-byte character.
      {"long error body", 500, longBody, "HTTP 500: " + longBody.substr(0, 256) + "\u2026", false},
      {"256 bytes stay whole", 500, std::string(256, 'c'), "HTTP 500: " + std::string(256, 'c'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fetchJSON(Context::background(), [&](const Context&) { return answer(c.status, c.body); });
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.want);
    }
  }
}

TEST(FetchJSON, LimitsTheBodyAndWrapsCallErrors) {
  // Five bytes over the limit: the surplus is dropped and the call still succeeds, so a caller
  // cannot tell from the result that the body was longer.
  auto big = fetchJSON(Context::background(),
                       [](const Context&) { return answer(200, std::string(kMaxBodyBytes + 5, 'x')); });
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->size(), kMaxBodyBytes);

  // The "call: " prefix is added around the original error, which is() must still find in the
  // chain.
  const Error refused = newError("connection refused");
  auto r = fetchJSON(Context::background(), [&](const Context&) -> Result<httpx::Response> { return fail(refused); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "call: connection refused");
  EXPECT_TRUE(is(r.error(), refused));
}

// The transport reads 1 MiB of other commands' answers; the bundle's
// requests ask for its own limit, and a body cut short is its read failure.
TEST(FetchJSON, AsksForItsLimitAndReportsACutBody) {
  std::size_t asked = 0;
  auto whole = fetchJSON(Context::background(), [&](const Context& cx) {
    // The limit travels in the context that fetchJSON hands to the callback, so a callback that
    // used some other context would lose it.
    asked = httpx::bodyLimitOf(cx, 0);
    return answer(200, "{}");
  });
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(asked, kMaxBodyBytes);

  // The read failure takes precedence over the status: a cut 500 reports "read body", not "HTTP
  // 500" with half a message.
  for (const int status : {200, 500}) {
    auto cut = fetchJSON(Context::background(), [&](const Context&) {
      auto resp = answer(status, "{\"vers");
      resp->bodyError = newError("unexpected EOF");
      return resp;
    });
    ASSERT_FALSE(cut.has_value()) << status;
    EXPECT_EQ(cut.error().text(), "read body: unexpected EOF");
  }
}

TEST(Build, WritesTheEightMembersInOrder) {
  Fixture f;
  auto bytes = BufferBuild(Context::background(), f.opts);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  // Four of the eight members come from the server, one request each, in the order in which they
  // stand in the archive.
  EXPECT_THAT(f.doer->paths(), ElementsAre("/v1/version", "/v1/health", "/v1/openapi.json", "/v1/auth/whoami"));

  TempDir dir;
  testing::writeFile(dir.file("b.tgz"), *bytes);
  const auto b = testing::readWithPython(dir.file("b.tgz"));
  ASSERT_THAT(b.names(), ElementsAre("version.txt", "server-version.json", "health.json", "openapi.json",
                                     "whoami.json", "config-redacted.json", "env-redacted.txt", "command-tree.txt"));
  // find returns null for an unknown name; the names asserted just above make the dereference
  // valid.
  auto content = [&](std::string_view n) { return b.find(n)->content; };
  EXPECT_EQ(content("version.txt"), "version=1.4.0 commit=unknown date=unknown\n");
  // Server answers byte for byte: neither checked nor re-formatted nor masked.
  EXPECT_EQ(content("server-version.json"), R"({"version":"9.9.9"} )");
  EXPECT_EQ(content("health.json"), "not json at all\n");
  EXPECT_EQ(content("openapi.json"), R"({"openapi":"3.0.3","components":{"securitySchemes":{"apiKey":{}}}})");
  EXPECT_EQ(content("whoami.json"), R"({"principal_type":"user","subject":"alice"})");
  EXPECT_EQ(content("config-redacted.json"),
            "{\n  \"name\": \"default\",\n  \"server\": \"https://control.test\",\n  \"token\": \"***\"\n}\n");
  EXPECT_EQ(content("env-redacted.txt"), "KORVANE_TOKEN\nKORVANE_URL\n");
  EXPECT_EQ(content("command-tree.txt"), "support\nsupport bundle\nwhoami\n");
  for (const auto& m : b.members) EXPECT_EQ(m.mtime, "1700000000") << m.name;
}

TEST(Build, KeepsTheTokenOutEvenWhereTheServerEchoesIt) {
  Fixture f;
  // The token is placed in three different surroundings: inside a JSON string, as an entire body
  // that is not JSON, and as the password in the profile's server url.
  const std::string echo = R"({"subject":"alice","debug":"Authorization: Bearer )" + std::string(kCanary) + R"("})";
  f.doer->answers["/v1/auth/whoami"] = answer(200, echo);
  f.doer->answers["/v1/health"] = answer(200, std::string(kCanary));
  f.opts.Profile.Server = "https://u:" + std::string(kCanary) + "@control.test";
  auto bytes = BufferBuild(Context::background(), f.opts);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
  // The bearer editor did put the token on the requests.
  EXPECT_EQ(f.doer->seen.size(), 4u);

  TempDir dir;
  testing::writeFile(dir.file("b.tgz"), *bytes);
  const auto b = testing::readWithPython(dir.file("b.tgz"));
  // The search that counts is the one in the unpacked tar, as compression could hide the token in
  // the packed bytes.
  EXPECT_EQ(b.tar.find(kCanary), std::string::npos) << "token found";
  EXPECT_EQ(bytes->find(kCanary), std::string::npos) << "token found";
  EXPECT_EQ(b.find("whoami.json")->content, R"({"subject":"alice","debug":"Authorization: Bearer ***"})");
  EXPECT_EQ(b.find("health.json")->content, "***");
  // The whole user part goes, name included: "u:" and the token together become one "***".
  EXPECT_THAT(b.find("config-redacted.json")->content, HasSubstr("\"server\": \"https://***@control.test\""));
}

TEST(Build, TheFirstFailingMemberEndsItBeforeAnythingIsWritten) {
  Fixture f;
  f.doer->answers["/v1/health"] = answer(503, R"({"status":"down"})");
  int writes = 0;
  auto r = Build(Context::background(), [&](std::string_view) -> Result<void> {
    ++writes;
    return ok();
  }, f.opts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), R"(support bundle: health.json: HTTP 503: {"status":"down"})");
  EXPECT_EQ(writes, 0);
  EXPECT_THAT(f.doer->paths(), ElementsAre("/v1/version", "/v1/health"));

  // The health answer is repaired as well, since members are fetched in order and its 503 would
  // end the build before whoami is asked for. The inner text "no script for" comes from
  // ScriptedDoer.
  f.doer->answers.erase("/v1/auth/whoami");
  f.doer->answers["/v1/health"] = answer(200, "{}");
  auto b = BufferBuild(Context::background(), f.opts);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().text(), "support bundle: whoami.json: call: no script for /v1/auth/whoami");
}

// The transport may have the whole answer when the signal comes: the member
// is not kept, and neither the masking nor the archive is begun.
TEST(Build, ARunStoppedWhileAMemberIsReadWritesNothing) {
  const struct {
    const char* path;
    const char* member;
  } cases[] = {
      {"/v1/version", "server-version.json"},
      {"/v1/openapi.json", "openapi.json"},
      {"/v1/auth/whoami", "whoami.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Fixture f;
    f.doer->stopAt = c.path;
    // Three times kLongText, so a build that went on to mask this member after the stop would have
    // several steps of work to do.
    f.doer->answers["/v1/openapi.json"] = answer(200, "[\"" + std::string(kLongText * 3, 'o') + "\"]");
    int writes = 0;
    auto r = Build(Context::background().withCancel(), [&](std::string_view) -> Result<void> {
      ++writes;
      return ok();
    }, f.opts);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), std::string("support bundle: ") + c.member + ": context canceled");
    EXPECT_TRUE(is(r.error(), ErrCanceled));
    EXPECT_EQ(writes, 0);
    // The request that was stopped is also the last: no later member is fetched.
    EXPECT_EQ(f.doer->paths().back(), c.path);
  }
}

// A member shows what the mask shows of the whole text, over the lengths
// at which it looks at the run, member names and escaped texts included.
TEST(MaskMember, ShowsWhatTheWholeTextMaskShows) {
  SentSecrets sent;
  sent.add(kCanary);
  // 64 KiB for each of the eight items below, so the document exceeds 512 KiB and spans more than
  // two lengths of kLongText.
  const std::string pad(kLongText / 4, 'p');
  std::string doc = "{\"items\": [";
  for (int i = 0; i < 8; ++i) {
    doc += "\n  {\"n\": " + std::to_string(i) + ", \"pad\": \"" + pad + "\", \"t\": \"Bearer " + std::string(kCanary) +
           "\", \"" + std::string(kCanary) + "\": \"kvn\\u005fCANARY_7f3a9c \\\"q\\\"\", \"short\": \"kvn\"},";
  }
  // The token split over two neighbouring strings, "kvn_CAN" and "ARY_7f3a9c": neither holds it
  // whole, and the result must still agree with the whole-text mask.
  doc += "\n  \"" + std::string(kCanary).substr(0, 7) + "\", \"" + std::string(kCanary).substr(7) + "\"]}\n";
  // Dropping the last three bytes removes the closing brackets and the newline; the token then
  // follows once bare and once behind a quote that is never closed.
  const std::string notJson = doc.substr(0, doc.size() - 3) + " " + std::string(kCanary) + " \"" + std::string(kCanary);
  for (const std::string& text : {doc, notJson, std::string("{}"), std::string()}) {
    const std::string whole = sent.mask(text);
    auto pieces = maskMember(Context::background(), sent, text);
    ASSERT_TRUE(pieces.has_value()) << pieces.error().text();
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print both texts, each over
    // half a megabyte.
    EXPECT_TRUE(*pieces == whole) << "the piecewise mask differs from the whole-text mask";
    EXPECT_EQ(pieces->find(kCanary), std::string::npos);
  }
  // Makes sure the mask changed something, or the equalities above would prove little.
  EXPECT_NE(sent.mask(doc), doc);
}

// A mask that stops the run as it masks: no piece after that one is masked.
class StoppingMask final : public TextMask {
 public:
  explicit StoppingMask(Context ctx) : ctx_(std::move(ctx)) {}
  // Mutable because mask is const in the interface.
  mutable int calls = 0;
  std::string mask(std::string_view text) const override {
    ++calls;
    ctx_.cancel();
    return std::string(text);
  }
  std::size_t secretTail(std::string_view) const override { return 0; }

 private:
  Context ctx_;
};

TEST(MaskMember, FailsOnceTheRunIsCancelled) {
  std::string doc = "[";
  for (int i = 0; i < 8; ++i) doc += "\"" + std::string(kLongText / 2, 'a') + "\",";
  doc += "0]";
  // The long document would need further pieces after the first. The short text is done after a
  // single call, so it fails only if the run is looked at after masking too.
  for (const std::string& text : {doc, std::string("not json")}) {
    const Context ctx = Context::background().withCancel();
    StoppingMask stopping(ctx);
    auto r = maskMember(ctx, stopping, text);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is(r.error(), ErrCanceled));
    EXPECT_EQ(r.error().text(), "context canceled");
    EXPECT_EQ(stopping.calls, 1);
  }
  // The run's own mask gives up on a long text, a document or not.
  SentSecrets sent;
  sent.add(kCanary);
  // Half a megabyte of unfinished and finished escapes without the token in it, and not a JSON
  // document.
  std::string hostile;
  for (std::size_t i = 0; hostile.size() < kLongText * 2; ++i) hostile += "a &# b &amp; %4";
  for (const std::string& text : {doc, hostile}) {
    const Context ctx = Context::background().withCancel();
    // Cancelled before the call this time, so the error must come although no mask call triggers
    // it.
    ctx.cancel();
    auto r = maskMember(ctx, sent, text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "context canceled");
  }
}

TEST(Build, NeedsAWriterAndAClient) {
  Fixture f;
  auto r = Build(Context::background(), nullptr, f.opts);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "support bundle: writer is required");

  // BufferBuild takes no writer from its caller, so the client is the only thing lacking here.
  f.opts.Client = nullptr;
  auto b = BufferBuild(Context::background(), f.opts);
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().text(), "support bundle: client is required");
}

}  // namespace
}  // namespace ondrik::support
