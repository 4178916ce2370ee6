/*
 * Checks how an HTTP answer becomes an APIError and how that error reads. DecodeProblem takes a
 * problem document or falls back to the body as detail, while DecodeRefusal takes only a code and
 * a detail. The error text is built from title, code, detail and a trailer, and must survive
 * wrapping so that callers can still find the APIError beneath. Small builders make the errors and
 * responses, and tables pair them with the expected text.
 */
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/output/problem.h"

namespace ondrik::output {
namespace {

// Type, Instance and TruncationWarning keep their defaults here; a test that needs them sets them
// on the result.
APIError problem(int status, std::string title, std::string code, std::string detail,
                 std::vector<std::string> path = {}, std::string requestID = "", std::string reason = "") {
  APIError e;
  e.Status = status;
  e.Title = std::move(title);
  e.Code = std::move(code);
  e.Detail = std::move(detail);
  e.RelationPath = std::move(path);
  e.RequestID = std::move(requestID);
  e.Reason = std::move(reason);
  return e;
}

TEST(APIErrorText, Forms) {
  struct Case {
    const char* name;
    APIError e;
    std::string want;
  } cases[] = {
      {"title, code and detail", problem(404, "Not Found", "domain_not_found", "no such domain"),
       "Not Found (domain_not_found): no such domain"},
      {"code without detail", problem(403, "", "rebac_denied", ""), "HTTP 403 (rebac_denied)"},
      {"detail without code", problem(500, "Internal", "", "boom"), "Internal: boom"},
      {"head alone", problem(502, "", "", ""), "HTTP 502"},
      {"trailer of path and request id", problem(403, "Forbidden", "", "", {"a", "b"}, "r1"),
       "Forbidden (relation_path=a,b request_id=r1)"},
      {"trailer of request id only", problem(409, "Conflict", "x", "d", {}, "r2"), "Conflict (x): d (request_id=r2)"},
  };
  // These members are filled in on purpose: the expected texts lack them, so a change that starts
  // printing one fails the cases. The text is then checked twice, on the APIError itself and after
  // toError.
  for (auto& c : cases) {
    c.e.Type = "urn:never:printed";
    c.e.Instance = "/never/printed";
    c.e.Reason = "never_printed";
    c.e.TruncationWarning = "never printed";
    EXPECT_EQ(c.e.Error(), c.want) << c.name;
    EXPECT_EQ(toError(std::make_shared<APIError>(c.e)).text(), c.want) << c.name;
  }
}

// The denial test the exit-status policy starts with (its statuses are
// tests/cmd/ondrik/exit_code_test.cpp's).
TEST(IsRebacDenied, A403WithADenialReason) {
  struct Case {
    const char* name;
    APIError e;
    bool want;
  } cases[] = {
      {"403 rebac_denied reason", problem(403, "", "", "", {}, "", "rebac_denied"), true},
      {"403 insufficient_relation reason", problem(403, "", "x", "", {}, "", "insufficient_relation"), true},
      {"code rebac_denied is not a reason", problem(403, "", "rebac_denied", ""), false},
      {"reason on another status", problem(404, "", "", "", {}, "", "rebac_denied"), false},
      {"reason case matters", problem(403, "", "", "", {}, "", "Rebac_Denied"), false},
  };
  // Both the 403 status and an exact reason are needed; the same word in Code does not count. A
  // null pointer is a plain false, so callers may pass the result of a failed lookup.
  for (const auto& c : cases) EXPECT_EQ(IsRebacDenied(&c.e), c.want) << c.name;
  EXPECT_FALSE(IsRebacDenied(nullptr));
}

// A refusal is read for its code and detail alone, whatever the media type
// and the status; nothing else of the body decides.
TEST(DecodeRefusal, CodeAndDetailAlone) {
  struct Case {
    const char* body;
    const char* code;
    const char* detail;
  };
  // Keys match in any letter case and the last one wins, so CODE "x" followed by code "y" gives
  // "y". A wrong type in either member empties both: code 5 also loses the detail "d". Data after
  // the document has the same effect.
  const Case cases[] = {
      {R"({"code":"slow_down","detail":"easy"})", "slow_down", "easy"},
      {R"({"code":null,"detail":"d"})", "", "d"},
      {R"({"detail":"d","extra":1})", "", "d"},
      {R"({"Code":"x"})", "x", ""},
      {R"({"CODE":"x","code":"y"})", "y", ""},
      {R"({"code":5,"detail":"d"})", "", ""},
      {R"({"code":"x","detail":7})", "", ""},
      {R"(["code"])", "", ""},
      {R"("code")", "", ""},
      {"null", "", ""},
      {"<html>", "", ""},
      {"", "", ""},
      {R"({"code":"x"} {})", "", ""},
      {R"({"error":"slow_down"})", "", ""},
      // Other members are neither read nor checked.
      {R"({"code":"slow_down","status":"400","title":5,"relation_path":"a"})", "slow_down", ""},
      // A null member clears what an earlier one of the same key gave.
      {R"({"code":"slow_down","code":null,"detail":"d","detail":null})", "", ""},
  };
  for (const auto& c : cases) {
    // The status is copied through without changing how the body is read, even for 200, so each
    // body runs under all three.
    for (const int status : {400, 500, 200}) {
      auto e = DecodeRefusal(status, c.body);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Status, status) << c.body;
      EXPECT_EQ(e->Code, c.code) << c.body;
      EXPECT_EQ(e->Detail, c.detail) << c.body;
      EXPECT_EQ(e->Title, "") << c.body;
    }
  }
  // Cut at the body limit like every read.
  const std::string past = R"({"code":"slow_down"})" + std::string(kBodyLimit, ' ');
  // The object is 20 bytes long and lies inside the limit. The cut removes only trailing spaces,
  // so what remains still parses.
  EXPECT_EQ(DecodeRefusal(400, past)->Code, "slow_down");
  // Here the spaces alone fill the limit, so the object is cut away and no code is found.
  const std::string beyond = std::string(kBodyLimit, ' ') + R"({"code":"slow_down"})";
  EXPECT_EQ(DecodeRefusal(400, beyond)->Code, "");
}

TEST(APIErrorChain, FoundUnderWrappingContext) {
  auto e = std::make_shared<APIError>(problem(404, "Not Found", "domain_not_found", "gone"));
  // Each wrap puts its context in front, so the outermost word comes first in the text. The lookup
  // passes through both layers and gives the inner error, whose own text has no context.
  const Error err = wrap(wrap(toError(e), "post"), "domain create");
  EXPECT_EQ(err.text(), "domain create: post: Not Found (domain_not_found): gone");
  const APIError* found = as<APIError>(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Error(), "Not Found (domain_not_found): gone");
}

// Parameters, outer spaces and letter case are ignored, but the media type must match in full. The
// last case names the problem type only as a parameter of text/plain, which does not count.
TEST(ProblemContentType, MediaTypeOnly) {
  struct Case {
    const char* value;
    bool want;
  } cases[] = {
      {"application/problem+json", true},
      {"application/problem+json; charset=utf-8", true},
      {"  Application/Problem+JSON  ", true},
      {"application/problem+json;", true},
      {"application/json", false},
      {"", false},
      {"application/problem+jsonx", false},
      {"text/plain; application/problem+json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isProblemContentType(c.value), c.want) << c.value;
}

// An empty contentType leaves the header unset instead of setting it to an empty value.
httpx::Response response(int status, std::string contentType, std::string body) {
  httpx::Response r;
  r.status = status;
  if (!contentType.empty()) r.header.set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

constexpr const char* kProblem = "application/problem+json";

// When a document cannot be used, the title becomes "HTTP" and the status, and the detail becomes
// the body: "{oops" under 500 reads "HTTP 500: {oops". An empty body gives "unexpected response"
// instead. Some input is accepted although it looks odd: status 9999999999 is parsed and then
// replaced by the HTTP status, and a stray 0xFF byte or a lone surrogate each turns into U+FFFD.
TEST(DecodeProblem, Documents) {
  struct Case {
    const char* name;
    httpx::Response resp;
    int status;
    std::string text;
  } cases[] = {
      {"problem document",
       response(404, kProblem, R"({"title":"Not Found","code":"domain_not_found","detail":"no such domain"})"), 404,
       "Not Found (domain_not_found): no such domain"},
      {"document status replaced by the HTTP status", response(404, kProblem, R"({"status":500,"title":"T"})"), 404,
       "T"},
      {"keys in any letter case, undeclared keys ignored",
       response(403, kProblem, R"({"TITLE":"F","Code":"c","extra":{"a":[1,{"b":null}]},"n":1.5,"t":true})"), 403,
       "F (c)"},
      {"any 64-bit status and any number under an undeclared key",
       response(404, kProblem, R"({"status":9999999999,"x":1e999,"title":"t"})"), 404, "t"},
      {"a repeated key: the last wins", response(400, kProblem, R"({"title":"a","Title":"b"})"), 400, "b"},
      {"relation path and request id",
       response(403, kProblem, R"({"title":"F","relation_path":["a","b"],"request_id":"r1"})"), 403,
       "F (relation_path=a,b request_id=r1)"},
      {"null members stay empty", response(409, kProblem, R"({"title":null,"relation_path":null,"status":null})"),
       409, "HTTP 409"},
      {"a null document is an empty problem", response(410, kProblem, "null"), 410, "HTTP 410"},
      {"charset parameter", response(400, "application/problem+json; charset=utf-8", R"({"title":"B"})"), 400, "B"},
      {"invalid UTF-8 in a member is replaced, not rejected",
       response(400, kProblem, "{\"title\":\"a\xff" "b\",\"detail\":\"\\ud800x\"}"), 400,
       "a\xef\xbf\xbd" "b: \xef\xbf\xbdx"},
      {"not valid JSON falls back to the body", response(500, kProblem, "{oops"), 500, "HTTP 500: {oops"},
      {"wrong member type falls back", response(500, kProblem, R"({"title":5})"), 500, "HTTP 500: {\"title\":5}"},
      {"fractional status falls back", response(500, kProblem, R"({"status":1.5})"), 500,
       "HTTP 500: {\"status\":1.5}"},
      {"relation path of numbers falls back", response(403, kProblem, R"({"relation_path":[1]})"), 403,
       "HTTP 403: {\"relation_path\":[1]}"},
      {"an array document falls back", response(400, kProblem, "[]"), 400, "HTTP 400: []"},
      {"trailing data falls back", response(400, kProblem, R"({"title":"x"} {})"), 400,
       "HTTP 400: {\"title\":\"x\"} {}"},
      {"other media type: body is the detail", response(502, "application/json", R"({"title":"x"})"), 502,
       "HTTP 502: {\"title\":\"x\"}"},
      {"no content type", response(503, "", "down"), 503, "HTTP 503: down"},
      {"empty body", response(502, "", ""), 502, "HTTP 502: unexpected response"},
      {"empty problem body", response(502, kProblem, ""), 502, "HTTP 502: unexpected response"},
  };
  for (const auto& c : cases) {
    auto e = DecodeProblem(&c.resp);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->Status, c.status) << c.name;
    EXPECT_EQ(e->Error(), c.text) << c.name;
    // These responses carry no read error, so no local warning may appear.
    EXPECT_EQ(e->TruncationWarning, "") << c.name;
  }
}

TEST(DecodeProblem, AllMembersAndFallbackDetailCut) {
  // The document sets every member, with values that must lose for two of them: status 1 gives way
  // to the HTTP 403, and the server's truncation warning gives way to the local one, empty here.
  auto r = response(403, kProblem,
                    R"({"status":1,"type":"t","title":"ti","detail":"d","instance":"i","code":"c","reason":"re",)"
                    R"("relation_path":["p"],"request_id":"q","truncation_warning":"from server"})");
  auto e = DecodeProblem(&r);
  EXPECT_EQ(e->Status, 403);
  EXPECT_EQ(e->Type, "t");
  EXPECT_EQ(e->Title, "ti");
  EXPECT_EQ(e->Detail, "d");
  EXPECT_EQ(e->Instance, "i");
  EXPECT_EQ(e->Code, "c");
  EXPECT_EQ(e->Reason, "re");
  EXPECT_EQ(e->RelationPath, std::vector<std::string>{"p"});
  EXPECT_EQ(e->RequestID, "q");
  EXPECT_EQ(e->TruncationWarning, "") << "replaced by the local warning";

  // The detail is cut by bytes, even inside a multi-byte character.
  std::string body(255, 'a');
  // The 255 letters and the first byte of the two-byte character make 256 bytes, so the cut keeps
  // 0xC3 and drops 0xA9 and "tail". Code that prints the detail can therefore meet an incomplete
  // UTF-8 sequence.
  body += "\xc3\xa9tail";
  auto plain = response(500, "text/plain", body);
  auto f = DecodeProblem(&plain);
  EXPECT_EQ(f->Detail, std::string(255, 'a') + "\xc3");
  EXPECT_EQ(f->Title, "HTTP 500");
  EXPECT_TRUE(f->Code.empty() && f->Type.empty() && f->RelationPath.empty());

  // A null response still gives an error object, with status 0 and a fixed detail, so the caller
  // needs no null check on the result.
  auto none = DecodeProblem(nullptr);
  EXPECT_EQ(none->Status, 0);
  EXPECT_EQ(none->Error(), "HTTP 0: nil response");
}

TEST(DecodeProblem, ReadErrors) {
  // The same cause ends up in different places depending on what arrived before it. With no bytes
  // read it becomes the detail and there is no warning. With a whole document the problem stands
  // and the warning carries the cause. With a document cut midway the partial text becomes the
  // detail, and the warning is set as well.
  const Error cause = newError("connection reset");
  auto early = DecodeProblem(502, kProblem, "", cause);
  EXPECT_EQ(early->Error(), "HTTP 502: read response body: connection reset");
  EXPECT_EQ(early->TruncationWarning, "");

  auto late = DecodeProblem(404, kProblem, R"({"title":"Gone"})", cause);
  EXPECT_EQ(late->Error(), "Gone");
  EXPECT_EQ(late->TruncationWarning, "response body read interrupted: connection reset");

  auto partial = DecodeProblem(404, kProblem, R"({"title":"Go)", cause);
  EXPECT_EQ(partial->Error(), "HTTP 404: {\"title\":\"Go");
  EXPECT_EQ(partial->TruncationWarning, "response body read interrupted: connection reset");
}

}  // namespace
}  // namespace ondrik::output
