/*
 * Checks the reader that turns an HTTP response into bytes or a decoded value. The body is cut at
 * the reader's limit, a read error is reported before the status is looked at, and a status
 * outside the accepted set becomes an error in the form the reader was built with. Only an
 * accepted answer is handed on or parsed. The step name passed to a call prefixes read and parse
 * errors, but not the errors made from a status.
 */
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/output/reader.h"
#include "tests/testkit/codec_words.h"

namespace ondrik::output {
namespace {

// The default media type is not the problem type, so a case that expects a decoded problem has to
// pass that type itself.
httpx::Response readerResponse(int status, std::string body, std::string contentType = "application/json") {
  httpx::Response r;
  r.status = status;
  r.header.set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// The problem must be the error itself, not wrapped in any context.
const APIError* bareProblem(const Error& err) { return dynamic_cast<const APIError*>(err.node()); }

// The bytes tests compare this text as it stands; they do not decode it.
const std::string kRecJson =
    R"({"created_at":"2026-06-19T11:41:52Z","id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","name":"d1"})";

// The status rule every reader starts with, read with the default choices
// (the families' readers decode what it gives; their cases are the frame's).
TEST(ReadBytes, Failures) {
  struct Case {
    const char* name;
    httpx::Response resp;
    Statuses accepted;
    int problemStatus;
    std::string text;
  } cases[] = {
      {"problem document", readerResponse(404, R"({"title":"Not Found","code":"domain_not_found","detail":"gone"})",
                                    "application/problem+json"),
       {200}, 404, "Not Found (domain_not_found): gone"},
      {"other body", readerResponse(500, "upstream exploded", "text/plain"), {200}, 500, "HTTP 500: upstream exploded"},
      {"another success status", readerResponse(200, kRecJson), {201}, 200,
       "HTTP 200: " + kRecJson},
      {"none of several", readerResponse(200, ""), {201, 202}, 200, "HTTP 200: unexpected response"},
  };
  constexpr BodyReader domain{"domain"};
  for (const auto& c : cases) {
    // A success status fails too when it is not in the accepted set: 200 against {201} gives "HTTP
    // 200:" and the body. The error text carries no "domain" prefix.
    auto r = domain.bytes("domain", c.resp, c.accepted);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    const APIError* p = bareProblem(r.error());
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->Status, c.problemStatus) << c.name;
  }
}

TEST(ReadBytes, CutAtOneMebibyte) {
  std::string body = kRecJson;
  // Padding to exactly the limit puts "garbage" just past it, so a cut one byte late would show up
  // in the comparison.
  body.resize(kBodyLimit, ' ');
  body += "garbage";
  constexpr BodyReader domain{"domain"};
  auto bytes = domain.bytes("domain", readerResponse(200, body), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, body.substr(0, kBodyLimit));

  // A problem is decoded from the bytes read, so its detail is cut as well.
  auto problem = domain.bytes("domain", readerResponse(500, std::string(2 * kBodyLimit, 'z'), "text/plain"), 200);
  ASSERT_FALSE(problem.has_value());
  // Two cuts apply here: the body goes from two limits to one, and the detail made from it is then
  // shortened to detailMaxLen.
  EXPECT_EQ(bareProblem(problem.error())->Detail, std::string(detailMaxLen, 'z'));
}

// The bytes come back as received, without parsing. An empty body under an accepted 204 is a valid
// empty result and not an error.
TEST(ReadBytes, ByteForm) {
  constexpr BodyReader token{"bootstrap-token"};
  auto b = token.bytes("bootstrap-token", readerResponse(200, "[1,2]"), 200);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, "[1,2]");
  auto empty = token.bytes("bootstrap-token", readerResponse(204, ""), {200, 204});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  auto second = BodyReader("resource").bytes("resource", readerResponse(202, kRecJson), {201, 202});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, kRecJson);
  auto bad = token.bytes("bootstrap-token", readerResponse(403, R"({"code":"nope"})", "application/problem+json"), 200);
  ASSERT_FALSE(bad.has_value());
  ASSERT_NE(bareProblem(bad.error()), nullptr);
  EXPECT_EQ(bad.error().text(), "HTTP 403 (nope)");
}

TEST(Statuses, OneSeveralOrAnySuccess) {
  struct Case {
    const char* name;
    Statuses accepted;
    std::vector<int> yes;
    std::vector<int> no;
  };
  // A Statuses can be made from a single number or from a list. For any success the neighbours 199
  // and 300 pin both ends of the range, and 0, the status of a response that has none, is refused.
  const Case cases[] = {
      {"one", 200, {200}, {201, 204, 0}},
      {"several", {201, 202}, {201, 202}, {200, 203}},
      {"any success", Statuses::anySuccess(), {200, 201, 204, 299}, {199, 300, 400, 0}},
  };
  for (const auto& c : cases) {
    for (int s : c.yes) EXPECT_TRUE(c.accepted.accepts(s)) << c.name << " " << s;
    for (int s : c.no) EXPECT_FALSE(c.accepted.accepts(s)) << c.name << " " << s;
  }
}

// What a status the reader does not accept becomes, by the reader's
// choice: the server's problem, a refusal's code and detail whatever the
// media type, or the plain status line with the body cut and marked.
TEST(OtherStatus, EachChoiceOnTheSameAnswers) {
  constexpr BodyReader problem{"thing"};
  constexpr BodyReader refusal{"thing", {.otherStatus = OtherStatus::Refusal}};
  constexpr BodyReader statusText{"thing", {.otherStatus = OtherStatus::StatusText}};
  // The first 256 bytes end inside the two-byte character: 255 letters and its first byte. The
  // problem and status texts both stop there, and the status text adds an ellipsis to mark the
  // cut. A body of exactly 256 bytes gets no mark.
  const std::string longBody = std::string(255, 'a') + "\u00e9" + std::string(43, 'b');  // 300 bytes
  struct Case {
    const char* name;
    httpx::Response resp;
    std::string problemText;
    std::string refusalCode;
    std::string refusalDetail;
    std::string statusText;
  };
  const Case cases[] = {
      {"problem document", readerResponse(400, R"({"title":"Bad","code":"slow_down","detail":"wait"})", "application/problem+json"),
       "Bad (slow_down): wait", "slow_down", "wait",
       R"(HTTP 400: {"title":"Bad","code":"slow_down","detail":"wait"})"},
      {"a refusal under another media type", readerResponse(400, R"({"code":"authorization_pending"})"),
       R"(HTTP 400: {"code":"authorization_pending"})", "authorization_pending", "",
       R"(HTTP 400: {"code":"authorization_pending"})"},
      {"no document", readerResponse(502, "<html>", "text/html"), "HTTP 502: <html>", "", "", "HTTP 502: <html>"},
      {"empty", readerResponse(404, "", ""), "HTTP 404: unexpected response", "", "", "HTTP 404: "},
      {"a success not accepted", readerResponse(201, "{}"), "HTTP 201: {}", "", "", "HTTP 201: {}"},
      {"a long body", readerResponse(500, longBody, "text/plain"), "HTTP 500: " + longBody.substr(0, 256), "", "",
       "HTTP 500: " + longBody.substr(0, 256) + "\u2026"},
      {"256 bytes stay whole", readerResponse(500, std::string(256, 'c'), "text/plain"),
       "HTTP 500: " + std::string(256, 'c'), "", "", "HTTP 500: " + std::string(256, 'c')},
  };
  // Every response goes through all three readers with only 200 accepted, so the differences come
  // from the readers' choice alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = problem.bytes("thing get", c.resp, 200);
    ASSERT_FALSE(p.has_value());
    ASSERT_NE(bareProblem(p.error()), nullptr);
    EXPECT_EQ(p.error().text(), c.problemText);

    // The refusal goes through read, not bytes, to show that the status is judged before any
    // decoding into the requested type.
    auto r = refusal.read<std::string>("thing get", c.resp, 200);
    ASSERT_FALSE(r.has_value());
    const APIError* got = bareProblem(r.error());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Status, c.resp.status);
    EXPECT_EQ(got->Code, c.refusalCode);
    EXPECT_EQ(got->Detail, c.refusalDetail);
    EXPECT_EQ(got->Title, "");

    // The list holds its own copies of the errors, which outlive the temporary results they were
    // taken from. Both bytes and discard must give the same plain text.
    for (auto t : {statusText.bytes("thing get", c.resp, 200).error(), statusText.discard("thing get", c.resp, 200).error()}) {
      EXPECT_EQ(t.text(), c.statusText);
      EXPECT_EQ(as<APIError>(t), nullptr) << "no problem: its status is not the run's";
    }
  }
}

// A reader with a larger limit cuts there, and one without a word reads as
// a step its caller names.
TEST(Reading, LimitAndAReaderWithoutAWord) {
  constexpr std::size_t kLimit = 3 * kBodyLimit;
  constexpr BodyReader big{"", {.otherStatus = OtherStatus::StatusText, .limit = kLimit}};
  // Five bytes past the larger limit show that the cut is made at kLimit, and the default reader
  // below cuts the same body at kBodyLimit.
  const std::string body(kLimit + 5, 'x');
  auto whole = big.bytes("", readerResponse(200, body), Statuses::anySuccess());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, body.substr(0, kLimit));
  auto usual = BodyReader("thing").bytes("thing get", readerResponse(200, body), 200);
  EXPECT_EQ(usual->size(), kBodyLimit);

  // The status is 500, yet the read error is what gets reported, because a body that broke off is
  // noticed first. An empty step name adds no prefix, while "thing get" is put in front.
  httpx::Response cut = readerResponse(500, "{\"vers");
  cut.bodyError = newError("unexpected EOF");
  EXPECT_EQ(big.bytes("", cut, Statuses::anySuccess()).error().text(), "read body: unexpected EOF");
  EXPECT_EQ(big.read<std::string>("", cut, 200).error().text(), "read body: unexpected EOF");
  EXPECT_EQ(BodyReader("thing").bytes("thing get", cut, 200).error().text(), "thing get: read body: unexpected EOF");
}

// A reader that takes any success: the record of each, and what its parse
// failures say.
TEST(Reading, AnySuccessAndWhatTheBodyHolds) {
  // With EmptyBody::Error an empty body is handed to the parser and fails there, and holds
  // supplies the words after "parse" in the message.
  constexpr BodyReader token{"auth.Poll", {.emptyBody = EmptyBody::Error, .holds = "success body"}};
  for (int status : {200, 201, 204, 299}) {
    auto got = token.read<std::vector<int>>("auth.Poll", readerResponse(status, "[1,2]"), Statuses::anySuccess());
    ASSERT_TRUE(got.has_value()) << status;
    // The first dereference opens the result, the second the value holder inside it.
    EXPECT_EQ(**got, (std::vector<int>{1, 2})) << status;
    auto empty = token.read<std::vector<int>>("auth.Poll", readerResponse(status, ""), Statuses::anySuccess());
    ASSERT_FALSE(empty.has_value()) << status;
    EXPECT_EQ(empty.error().text(), "auth.Poll: parse success body: " + testkit::jsonFault(""));
  }
  // 300 is the first status past the success range, so the body is not parsed and the default
  // problem form applies.
  auto other = token.read<std::vector<int>>("auth.Poll", readerResponse(300, "[1]"), Statuses::anySuccess());
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), "HTTP 300: [1]");
}

}  // namespace
}  // namespace ondrik::output
