#include <gtest/gtest.h>

#include "cmd/ondrik/internal/output/problem.h"

namespace ondrik::output {
namespace {

httpx::Response response(int status, std::string body, std::string contentType = "application/json") {
  httpx::Response r;
  r.status = status;
  r.header.set("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// The problem must be the error itself, not wrapped in any context.
const APIError* bareProblem(const Error& err) { return dynamic_cast<const APIError*>(err.node()); }

const std::string kRecJson =
    R"({"created_at":"2026-06-19T11:41:52Z","id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","name":"d1"})";

// The status rule every reader starts with (the families' readers decode
// what it gives; their cases are the frame's).
TEST(ReadBytes, Failures) {
  struct Case {
    const char* name;
    httpx::Response resp;
    std::initializer_list<int> accepted;
    int problemStatus;
    std::string text;
  } cases[] = {
      {"problem document", response(404, R"({"title":"Not Found","code":"domain_not_found","detail":"gone"})",
                                    "application/problem+json"),
       {200}, 404, "Not Found (domain_not_found): gone"},
      {"other body", response(500, "upstream exploded", "text/plain"), {200}, 500, "HTTP 500: upstream exploded"},
      {"another success status", response(200, kRecJson), {201}, 200,
       "HTTP 200: " + kRecJson},
      {"none of several", response(200, ""), {201, 202}, 200, "HTTP 200: unexpected response"},
  };
  for (const auto& c : cases) {
    auto r = readBytes("domain", c.resp, c.accepted);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.text) << c.name;
    const APIError* p = bareProblem(r.error());
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->Status, c.problemStatus) << c.name;
  }
}

TEST(ReadBytes, CutAtOneMebibyte) {
  std::string body = kRecJson;
  body.resize(kBodyLimit, ' ');
  body += "garbage";
  auto bytes = readBytes("domain", response(200, body), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, body.substr(0, kBodyLimit));

  // A problem is decoded from the bytes read, so its detail is cut as well.
  auto problem = readBytes("domain", response(500, std::string(2 * kBodyLimit, 'z'), "text/plain"), 200);
  ASSERT_FALSE(problem.has_value());
  EXPECT_EQ(bareProblem(problem.error())->Detail, std::string(detailMaxLen, 'z'));
}

TEST(ReadBytes, ByteForm) {
  auto b = readBytes("bootstrap-token", response(200, "[1,2]"), 200);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, "[1,2]");
  auto empty = readBytes("bootstrap-token", response(204, ""), {200, 204});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  auto second = readBytes("resource", response(202, kRecJson), {201, 202});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, kRecJson);
  auto bad = readBytes("bootstrap-token", response(403, R"({"code":"nope"})", "application/problem+json"), 200);
  ASSERT_FALSE(bad.has_value());
  ASSERT_NE(bareProblem(bad.error()), nullptr);
  EXPECT_EQ(bad.error().text(), "HTTP 403 (nope)");
}

}  // namespace
}  // namespace ondrik::output
