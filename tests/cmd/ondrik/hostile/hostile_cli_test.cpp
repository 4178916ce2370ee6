// Whole runs of the program against a server that misbehaves on the wire: a
// broken answer ends the run with one line on standard error and exit status
// 1, never with a success, a crash or a wait past the time limit; an odd but
// decodable one is shown; the token never follows a redirect to another port.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/ondrik/app.h"
#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/internal/httpclient/httpclient.h"
#include "internal/platform/cli/command.h"
#include "tests/internal/platform/httpx/raw_server.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using namespace std::chrono_literals;
using httpx::testing::RawReply;
using httpx::testing::RawServer;
using testkit::RunResult;

constexpr std::string_view kId = testkit::kId;

// Runs `args` against `server` with the program's own client factory, except
// that one request may take at most `limit` (the program allows 30 s): a
// stall ends quickly, and any case that would hang fails instead of waiting.
RunResult runAgainst(const std::string& server, std::vector<std::string> args,
                     std::chrono::milliseconds limit = 5s) {
  // Every command of the tree runs on Deps whose client has the limit.
  const std::unique_ptr<cli::Command> root = newRootCmdFor(args);
  const std::function<void(cli::Command&)> limitRuns = [&limitRuns, limit](cli::Command& c) {
    for (const auto& child : c.children()) limitRuns(*child);
    if (!c.run) return;
    c.run = [run = c.run, limit](cli::Command& cmd, const cli::Args& a) -> Result<void> {
      if (auto built = commands::DepsFrom(&cmd)) {
        auto deps = std::make_shared<commands::Deps>(*built);
        deps->Client = [p = deps->Profile, limit] {
          return httpclient::NewClient(p.Server, p.Token, httpclient::Options{.Timeout = limit});
        };
        cmd.setContext(commands::WithDeps(cmd.context(), deps));
      }
      return run(cmd, a);
    };
  };
  limitRuns(*root);
  testkit::RunOptions o;
  o.env = {{"KORVANE_URL", server}, {"KORVANE_TOKEN", testkit::kTestToken}};
  o.root = root.get();
  return testkit::runCliWith(std::move(args), std::move(o));
}

std::string jsonHead(std::size_t length, std::string_view status = "200 OK",
                     std::string_view type = "application/json") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n", status, type, length);
}

RawReply jsonReply(const std::string& body, std::string_view status = "200 OK",
                   std::string_view type = "application/json") {
  return RawReply{.head = jsonHead(body.size(), status, type) + body};
}

// A JSON body of `size` bytes that only its last two bytes would close,
// streamed by the server.
RawReply bigJson(std::size_t size) {
  const std::string open = R"({"items":[],"pad":")";
  return RawReply{.head = jsonHead(size) + open, .fill = size - open.size() - 2, .pattern = "a", .tail = "\"}"};
}

// The same, announced as `size` bytes but cut after `sent` of them.
RawReply cutJson(std::size_t size, std::size_t sent) {
  const std::string open = R"({"items":[],"pad":")";
  return RawReply{.head = jsonHead(size) + open, .fill = sent - open.size(), .pattern = "a"};
}

RawReply chunked(const std::string& body) {
  return RawReply{.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + body};
}

// Replaces "{url}" in `text` by `url`.
std::string withUrl(std::string text, const std::string& url) {
  if (const auto at = text.find("{url}"); at != std::string::npos) text.replace(at, 5, url);
  return text;
}

TEST(HostileServer, EachBrokenAnswerIsOneLine) {
  const std::string list = "ondrik: domain list: get: Get \"{url}/v1/domains\": ";
  const std::string cut = testkit::parseResponseLine("domain", testkit::jsonFault(R"({"items":[{"id":)"));
  const std::string readBody = "ondrik: domain: read body: ";
  const std::string deep(100'000, '[');
  const std::string tooDeep = testkit::parseResponseLine("domain", testkit::jsonFault(deep));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    RawReply reply;
    std::string err;  // "{url}" stands for the server's URL
  };
  const Case cases[] = {
      {"a 204 cut inside its headers", {"--yes", "domain", "delete", std::string(kId)},
       {.head = "HTTP/1.1 204 No Content\r\nX-Req"},
       "ondrik: domain delete: Delete \"{url}/v1/domains/" + std::string(kId) + "\": unexpected EOF\n"},
      {"a 200 cut inside its headers", {"domain", "list"},
       {.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"}, list + "unexpected EOF\n"},
      {"truncated JSON", {"domain", "list"}, jsonReply(R"({"items":[{"id":)"), cut},
      {"nesting past the decoder's depth", {"domain", "list"}, jsonReply(deep), tooDeep},
      {"the same in a field nobody reads", {"domain", "list"}, jsonReply(R"({"items":[],"x":)" + deep), tooDeep},
      // Both are cut at the reader's 1 MiB, where the transport stops reading.
      {"a body of 2 MiB", {"domain", "list"}, bigJson(2u << 20), cut},
      {"a body of 20 MiB", {"domain", "list"}, bigJson(20u << 20), cut},
      // What follows the first 1 MiB never changes the outcome.
      {"a body of 2 MiB cut after 1.5 MiB", {"domain", "list"}, cutJson(2u << 20, 3u << 19), cut},
      {"a body cut right after the headers", {"domain", "list"}, {.head = jsonHead(100)}, readBody + "unexpected EOF\n"},
      {"a body shorter than its length", {"domain", "list"}, {.head = jsonHead(100) + R"({"items":[)"},
       readBody + "unexpected EOF\n"},
      {"a chunk size of garbage", {"domain", "list"}, chunked("zz\r\n{}\r\n0\r\n\r\n"),
       readBody + "Illegal or missing hexadecimal sequence in chunked-encoding\n"},
      {"a negative chunk size", {"domain", "list"}, chunked("-2\r\n{}\r\n0\r\n\r\n"),
       readBody + "Illegal or missing hexadecimal sequence in chunked-encoding\n"},
      {"an overflowing chunk size", {"domain", "list"}, chunked("FFFFFFFFFFFFFFFFFF\r\n{}\r\n0\r\n\r\n"),
       readBody + "Too long hexadecimal number in chunked-encoding\n"},
      {"a chunk longer than its size", {"domain", "list"}, chunked("1\r\n{}\r\n0\r\n\r\n"),
       readBody + "Malformed encoding found in chunked-encoding\n"},
      {"one endless header line", {"domain", "list"},
       {.head = "HTTP/1.1 200 OK\r\nX-Long: ", .fill = 20u << 20, .pattern = "a"},
       list + "server response header line exceeds 102400 bytes\n"},
      {"one endless status line", {"domain", "list"}, {.head = "HTTP/1.1 200 ", .fill = 20u << 20, .pattern = "a"},
       list + "server response header line exceeds 102400 bytes\n"},
      {"endless header lines", {"domain", "list"},
       {.head = "HTTP/1.1 200 OK\r\n", .fill = 20u << 20, .pattern = "X-A: b\r\n"},
       list + "Too large response headers: 307201 > 307200\n"},
      {"endless interim answers", {"domain", "list"},
       {.fill = 20u << 20, .pattern = "HTTP/1.1 100 Continue\r\n\r\n"},
       list + "Too large response headers: 307223 > 307200\n"},
      // Refused as soon as the second length arrives, not at the time limit.
      {"two different lengths", {"domain", "list"},
       {.head = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Length: 20\r\n\r\n{\"items\":[]}", .stall = true},
       list + "conflicting Content-Length \"12\" and \"20\"\n"},
      {"a problem title of invalid UTF-8", {"domain", "list"},
       jsonReply("{\"title\":\"a\xff\xfe" "b\"}", "409 Conflict", "application/problem+json"),
       "ondrik: a\uFFFD\uFFFDb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv([&](const std::string&, int) { return c.reply; });
    // A case that waited for the time limit would end in its text instead.
    auto res = runAgainst(srv.url(""), c.args);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, withUrl(c.err, srv.url("")));
  }
}

// What decodes stays within the program's limits: the deepest nesting the
// decoder takes, and invalid UTF-8 shown as U+FFFD.
TEST(HostileServer, OddButDecodableAnswersAreShown) {
  const std::string deep = std::string(9'000, '[') + std::string(9'000, ']');
  const std::string domain =
      R"({"created_at":"2026-06-19T11:41:52Z","id":")" + std::string(kId) +
      "\",\"mesh_cidr\":\"10.0.0.0/16\",\"name\":\"\xc3\x28\",\"reachability\":{},\"slug\":\"a\xff" "b\","
      R"("updated_at":"2026-06-19T11:41:52Z"})";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
    std::string out;
  };
  const Case cases[] = {
      {"nesting at the decoder's depth in a field nobody reads", {"domain", "list"},
       R"({"items":[],"x":)" + deep + "}", "ID  SLUG  DISPLAY_NAME  CREATED_AT\n"},
      {"invalid UTF-8 in a record", {"domain", "get", std::string(kId)}, domain,
       "ID                                    SLUG  DISPLAY_NAME  CREATED_AT\n" + std::string(kId) +
           "  a\uFFFDb   \uFFFD(            2026-06-19T11:41:52Z\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv([&](const std::string&, int) { return jsonReply(c.body); });
    auto res = runAgainst(srv.url(""), c.args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, c.out);
  }
}

TEST(HostileServer, AStallEndsAtTheTimeLimit) {
  struct Case {
    const char* name;
    std::string head;
    std::string cause;
  };
  const Case cases[] = {
      {"inside the headers", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n",
       "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"},
      {"inside the body", jsonHead(100) + R"({"items":[)",
       "context deadline exceeded (Client.Timeout or context cancellation while reading body)"},
  };
  const std::string prefix[] = {"ondrik: domain list: get: Get \"{url}/v1/domains\": ", "ondrik: domain: read body: "};
  constexpr auto limit = 300ms;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    RawServer srv([&](const std::string&, int) { return RawReply{.head = c.head, .stall = true}; });
    const auto start = std::chrono::steady_clock::now();
    auto res = runAgainst(srv.url(""), {"domain", "list"}, limit);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + 2s);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, withUrl(prefix[i], srv.url("")) + c.cause + "\n");
  }
}

// Past the first 1 MiB nothing is waited for: the answer is what that MiB
// says, at once.
TEST(HostileServer, AStallPastTheReadLimitIsNotWaitedFor) {
  RawServer srv([](const std::string&, int) {
    RawReply r = cutJson(2u << 20, 3u << 19);
    r.stall = true;
    return r;
  });
  // A time limit of 5 s: a wait for more would end as a deadline.
  auto res = runAgainst(srv.url(""), {"domain", "list"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, testkit::parseResponseLine("domain", testkit::jsonFault("")));
}

// Whether a request header block has an Authorization field, in any letter case.
bool sentAuthorization(const std::string& request) {
  std::string lower = request;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("\r\nauthorization:") != std::string::npos;
}

TEST(HostileServer, ARedirectToAnotherPortCarriesNoToken) {
  for (const int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    RawServer other([](const std::string&, int) { return jsonReply(R"({"items":[]})"); });
    RawServer first([&](const std::string&, int) {
      return RawReply{.head = fmt::format("HTTP/1.1 {} Moved\r\nLocation: {}\r\nContent-Length: 0\r\n\r\n", code,
                                          other.url("/v1/domains"))};
    });
    auto res = runAgainst(first.url(""), {"domain", "list"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "ID  SLUG  DISPLAY_NAME  CREATED_AT\n");
    EXPECT_EQ(res.err, "");
    const auto asked = first.requests();
    const auto followed = other.requests();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_NE(asked[0].find("\r\nAuthorization: Bearer " + testkit::kTestToken + "\r\n"), std::string::npos) << asked[0];
    EXPECT_FALSE(sentAuthorization(followed[0])) << followed[0];
  }
}

// The cursor a request asked for ("" for the first page).
std::string cursorOf(const std::string& request) {
  const auto line = request.substr(0, request.find("\r\n"));
  const auto at = line.find("cursor=");
  if (at == std::string::npos) return "";
  return line.substr(at + 7, line.find_first_of("& ", at) - at - 7);
}

// Runs `args` against a server whose every page is empty and offers the
// cursor that `next` gives for the cursor asked for and the number of pages
// already answered; returns the cursors asked for.
std::vector<std::string> walkPages(std::vector<std::string> args,
                                   std::function<std::string(const std::string&, int)> next, const std::string& err) {
  RawServer srv([&](const std::string& request, int answered) {
    RawReply r = jsonReply(fmt::format(R"({{"items":[],"next_cursor":"{}"}})", next(cursorOf(request), answered)));
    r.keepOpen = true;
    return r;
  });
  auto res = runAgainst(srv.url(""), std::move(args));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, err);
  std::vector<std::string> asked;
  for (const auto& r : srv.requests()) asked.push_back(cursorOf(r));
  return asked;
}

TEST(HostileServer, PageWalksStopWhenCursorsCycle) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"domain", "list", "--all"}, "ondrik: domain list --all: aborted: server repeated cursor \"a\"\n"},
      {{"hook", "get", "web"}, "ondrik: hook get: aborted: server repeated cursor \"a\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto asked = walkPages(c.args, [](const std::string& cursor, int) { return std::string(cursor == "a" ? "b" : "a"); },
                           c.err);
    EXPECT_EQ(asked, (std::vector<std::string>{"", "a", "b"}));
  }
}

// After a page that offered a cursor, an empty body is a list cut short,
// never its end: every family with --all says so as the families that decode
// their pages themselves do, whichever output lays the pages out.
TEST(HostileServer, AnEmptyPageAfterACursorEndsEveryWalkInError) {
  const std::string id(kId);
  struct Family {
    std::vector<std::string> args;
    std::string listPath;
  };
  const Family families[] = {
      {{"domain", "list"}, "domain list"},
      {{"project", "list"}, "project list"},
      {{"cloud", "list"}, "cloud list"},
      {{"blueprint", "list"}, "blueprint list"},
      {{"identity", "list", "--domain", id}, "identity list"},
      {{"rebac", "tuple", "list", "--project", id}, "rebac tuple list"},
      {{"group", "list", "--domain", id}, "group list"},
      {{"audit", "entries", "list", "--platform"}, "audit entries list"},
  };
  for (const auto& f : families) {
    for (const char* format : {"text", "json", "yaml"}) {
      SCOPED_TRACE(f.listPath + " -o " + format);
      RawServer srv([](const std::string&, int answered) {
        RawReply r = answered == 0 ? jsonReply(R"({"items":[],"next_cursor":"c1"})") : jsonReply("");
        r.keepOpen = true;
        return r;
      });
      auto args = f.args;
      args.insert(args.end(), {"--all", "--output", format});
      auto res = runAgainst(srv.url(""), args);
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.err, testkit::parseResponseLine(f.listPath, testkit::jsonFault("")));
      ASSERT_EQ(srv.requests().size(), 2u);
      EXPECT_EQ(cursorOf(srv.requests()[1]), "c1");
    }
  }
}

// The lookups that walk a list (by slug, name or identifier) take an empty
// page after a cursor as a list cut short too: what was not read may hold the
// record, so "not found" would be wrong. An empty first page is still an
// empty list.
TEST(HostileServer, AnEmptyPageAfterACursorEndsEveryLookupInError) {
  const std::string id(kId);
  struct Lookup {
    std::vector<std::string> args;
    std::string cut;       // after a cursor
    std::string notFound;  // an empty first page
  };
  const Lookup lookups[] = {
      {{"domain", "get", "acme"}, testkit::parseResponseLine("domain list", testkit::jsonFault("")),
       "ondrik: domain get: no Domain with slug \"acme\"\n"},
      {{"hook", "get", "sidecar"}, testkit::parseResponseLine("hook get", testkit::jsonFault("")),
       "ondrik: hook get: no discovered hook named \"sidecar\"\n"},
      {{"integrity", "get", id}, testkit::parseResponseLine("integrity get", testkit::jsonFault("")),
       "ondrik: integrity get: no integrity violation with id " + id + "\n"},
  };
  for (const auto& l : lookups) {
    for (const bool afterCursor : {true, false}) {
      SCOPED_TRACE(l.args[0] + (afterCursor ? ", after a cursor" : ", first page"));
      RawServer srv([afterCursor](const std::string&, int answered) {
        RawReply r = answered == 0 && afterCursor ? jsonReply(R"({"items":[],"next_cursor":"c1"})") : jsonReply("");
        r.keepOpen = true;
        return r;
      });
      auto res = runAgainst(srv.url(""), l.args);
      EXPECT_EQ(res.status, 1);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.err, afterCursor ? l.cut : l.notFound);
      ASSERT_EQ(srv.requests().size(), afterCursor ? 2u : 1u);
      if (afterCursor) {
        EXPECT_EQ(cursorOf(srv.requests()[1]), "c1");
      }
    }
  }
}

// Ten thousand requests: the slowest case of the suite.
TEST(HostileServer, AllStopsAtThePageCapOfEmptyPages) {
  auto asked = walkPages({"domain", "list", "--all"},
                         [](const std::string&, int answered) { return fmt::format("c{}", answered); },
                         "ondrik: domain list --all: aborted after 10000 pages (server may be misbehaving)\n");
  ASSERT_EQ(asked.size(), 10000u);
  EXPECT_EQ(asked.back(), "c9998");
}

}  // namespace
}  // namespace ondrik

namespace ondrik {
namespace {

// Counts what reaches it and keeps none of it.
class CountingOut final : public std::streambuf {
 public:
  std::size_t size = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    size += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      const char ch = static_cast<char>(c);
      xsputn(&ch, 1);
    }
    return c;
  }
};

long peakKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A cloud whose endpoint holds `count` arrays (or objects) nested `depth`
// deep: its indented JSON and YAML grow with the square of the depth.
std::string deepCloud(int count, int depth, bool objects) {
  std::string endpoint;
  for (int i = 0; i < count; ++i) {
    endpoint += fmt::format("{}\"a{}\":", i ? "," : "", i);
    for (int d = 0; d < depth; ++d) endpoint += objects ? "{\"k\":" : "[";
    endpoint += "1";
    for (int d = 0; d < depth; ++d) endpoint += objects ? "}" : "]";
  }
  return fmt::format(R"({{"id":"{}","created_at":"2024-01-01T00:00:00Z","display_name":"c","external_id":"x",)"
                     R"("provider":"aws","slug":"s","endpoint":{{{}}}}})",
                     kId, endpoint);
}

// One answer is written as it is encoded: a 100 KB answer whose output is
// some 70 MB takes a few MB of memory.
TEST(HostileServer, DeeplyNestedAnswersRenderInBoundedMemory) {
  struct Case {
    const char* format;
    std::string body;
  };
  const Case cases[] = {
      {"json", deepCloud(4, 3000, false)},
      {"yaml", deepCloud(8, 3000, true)},
  };
  const long before = peakKiB();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    testkit::FakeControlPlane api;
    api.on("GET", fmt::format("/v1/clouds/{}", kId), testkit::json(200, c.body));
    CountingOut counted;
    std::ostream out(&counted);
    testkit::RunOptions o;
    o.stdoutTo = &out;
    auto res = testkit::runCliWith(api, {"cloud", "get", std::string(kId), "--output", c.format}, std::move(o));
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_GT(counted.size, 70'000'000u);
  }
  // Held whole, either document took twice its size or more at the peak; the
  // bound leaves room for what the sanitizers keep of freed memory.
  EXPECT_LT(peakKiB() - before, 64 * 1024) << "KiB more at the peak";
}

}  // namespace
}  // namespace ondrik
