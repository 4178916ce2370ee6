#include <gtest/gtest.h>

#include "cmd/ondrik/internal/output/read.h"
#include "tests/cmd/ondrik/internal/output/fixtures.h"

namespace ondrik::output {
namespace {

using testing::Rec;
using testing::RecList;

httpx::Response response(int status, std::string body, std::string contentType = "application/json") {
  httpx::Response r;
  r.status = status;
  r.header.set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// The problem must be the error itself, not wrapped in any context.
const APIError* bareProblem(const Error& err) { return dynamic_cast<const APIError*>(err.node()); }

// The decoder's own message, which the reader puts its context in front of.
std::string decodeError(std::string_view body) {
  Rec r;
  auto res = codec::decodeJson(body, r);
  return res ? std::string("(decoded)") : res.error().text();
}

const std::string kRecJson =
    R"({"created_at":"2026-06-19T11:41:52Z","id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","name":"d1"})";

TEST(ReadBody, RecordForm) {
  auto got = readBody<Rec>("domain", response(200, kRecJson), 200);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->Name, "d1");

  struct NoRecord {
    const char* name;
    httpx::Response resp;
    std::initializer_list<int> accepted;
  } none[] = {
      {"empty body", response(200, ""), {200}},
      {"204 with a body", response(204, kRecJson), {204}},
      {"204 among several", response(204, "{"), {202, 204}},
  };
  for (const auto& c : none) {
    auto r = readBody<Rec>("domain", c.resp, c.accepted);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    EXPECT_FALSE(r->has_value()) << c.name;
  }

  auto nullBody = readBody<Rec>("domain", response(200, "null"), 200);
  ASSERT_TRUE(nullBody.has_value() && nullBody->has_value());
  EXPECT_EQ((*nullBody)->Name, "");

  auto second = readBody<Rec>("resource", response(202, kRecJson), {201, 202});
  ASSERT_TRUE(second.has_value() && second->has_value());
}

TEST(ReadBody, Failures) {
  struct Case {
    const char* name;
    httpx::Response resp;
    std::initializer_list<int> accepted;
    int problemStatus;  // 0: a parse failure
    std::string text;
  } cases[] = {
      {"problem document", response(404, R"({"title":"Not Found","code":"domain_not_found","detail":"gone"})",
                                    "application/problem+json"),
       {200}, 404, "Not Found (domain_not_found): gone"},
      {"other body", response(500, "upstream exploded", "text/plain"), {200}, 500, "HTTP 500: upstream exploded"},
      {"another success status", response(200, kRecJson), {201}, 200,
       "HTTP 200: " + kRecJson},
      {"none of several", response(200, ""), {201, 202}, 200, "HTTP 200: unexpected response"},
      {"not JSON", response(200, "{oops"), {200}, 0,
       "domain: parse response: invalid character 'o' looking for beginning of object key string"},
      {"wrong type", response(200, R"({"name":5})"), {200}, 0, "domain: parse response: " + decodeError(R"({"name":5})")},
      {"trailing data", response(200, kRecJson + " x"), {200}, 0,
       "domain: parse response: invalid character 'x' after top-level value"},
  };
  for (const auto& c : cases) {
    auto r = readBody<Rec>("domain", c.resp, c.accepted);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    const APIError* p = bareProblem(r.error());
    if (c.problemStatus == 0) {
      EXPECT_EQ(p, nullptr) << c.name;
    } else {
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(p->Status, c.problemStatus) << c.name;
    }
  }
}

TEST(ReadBody, CutAtOneMebibyte) {
  // Valid JSON up to the limit, garbage after it: the garbage is never seen.
  std::string body = kRecJson;
  body.resize(kBodyLimit, ' ');
  body += "garbage";
  auto fits = readBody<Rec>("domain", response(200, body), 200);
  ASSERT_TRUE(fits.has_value()) << fits.error().text();
  EXPECT_EQ((*fits)->Name, "d1");

  auto bytes = readBytes("domain", response(200, body), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), kBodyLimit);

  // A 5 MiB document cut in the middle no longer parses.
  std::string big = R"({"name":")" + std::string(5 * kBodyLimit, 'a') + R"("})";
  auto cut = readBody<Rec>("domain", response(200, big), 200);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().text(), "domain: parse response: unexpected end of JSON input");

  // A problem is decoded from the bytes read, so its detail is cut as well.
  auto problem = readBody<Rec>("domain", response(500, std::string(2 * kBodyLimit, 'z'), "text/plain"), 200);
  ASSERT_FALSE(problem.has_value());
  EXPECT_EQ(bareProblem(problem.error())->Detail, std::string(detailMaxLen, 'z'));
}

TEST(ReadBytes, ByteAndValueForms) {
  auto b = readBytes("bootstrap-token", response(200, "[1,2]"), 200);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, "[1,2]");
  auto empty = readBytes("bootstrap-token", response(204, ""), {200, 204});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  auto bad = readBytes("bootstrap-token", response(403, R"({"code":"nope"})", "application/problem+json"), 200);
  ASSERT_FALSE(bad.has_value());
  ASSERT_NE(bareProblem(bad.error()), nullptr);
  EXPECT_EQ(bad.error().text(), "HTTP 403 (nope)");

  auto list = readValue<RecList>("alert", response(200, R"({"items":[)" + kRecJson + "]}"), 200);
  ASSERT_TRUE(list.has_value()) << list.error().text();
  ASSERT_TRUE(list->Items.has_value());
  EXPECT_EQ(list->Items->size(), 1u);
  auto emptyValue = readValue<RecList>("alert", response(200, ""), 200);
  ASSERT_FALSE(emptyValue.has_value());
  EXPECT_EQ(emptyValue.error().text(), "alert: parse response: unexpected end of JSON input");
}

}  // namespace
}  // namespace ondrik::output
