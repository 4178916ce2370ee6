// The family readers in their four forms, their empty-body rules, the 1 MiB
// cut and the unexpected-status problem.
#include <gtest/gtest.h>

#include "cmd/ondrik/commands/frame.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "tests/cmd/ondrik/commands/frame/fixture.h"

namespace ondrik::commands {
namespace {

using frametest::Item;
using frametest::RunFixture;

// Feeds hand-made HTTP responses to a BodyReader and checks what its record, value, bytes and
// discard forms return. The status is compared with the accepted ones first; a mismatch yields the
// server's problem, and the body is decoded only after a match. Decoding failures start with this
// reader's word, "thing", while failures raised through the run from RunFixture start with "domain
// list". The forms differ mainly in how they treat an empty body.
constexpr BodyReader readThingBody{"thing"};

httpx::Response response(int status, std::string body, std::string contentType = "application/json") {
  httpx::Response r;
  r.status = status;
  r.body = std::move(body);
  // An empty content type leaves the header out altogether, as for the bare 204 below.
  if (!contentType.empty()) r.header.set("Content-Type", std::move(contentType));
  return r;
}

const std::string kItem = R"({"id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","slug":"acme","created_at":"2026-06-19T11:41:52Z"})";

TEST(RecordForm, EmptyBodyAnd204YieldNoRecord) {
  struct Case {
    const char* name;
    int status;
    int accepted;
    std::string body;
    bool record;
  };
  // A missing record is still a success: the outer result holds a value and the inner optional is
  // empty. The 204 case carries a full item to show that the status decides, not the bytes. The
  // literal null does count as a record, with its fields left at zero, as the nil Id below
  // confirms.
  const Case cases[] = {
      {"accepted with a body", 201, 201, kItem, true},
      {"empty 200", 200, 200, "", false},
      {"204 ignores its bytes", 204, 204, kItem, false},
      {"null is an all-zero record", 200, 200, "null", true},
  };
  for (const auto& c : cases) {
    auto got = readThingBody.record<Item>(response(c.status, c.body), c.accepted);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->has_value(), c.record) << c.name;
  }
  auto full = readThingBody.record<Item>(response(201, kItem), 201);
  EXPECT_EQ((*full)->Slug, "acme");
  auto zero = readThingBody.record<Item>(response(200, "null"), 200);
  EXPECT_TRUE((*zero)->Id.isNil());
}

TEST(RecordForm, DecodeFailuresCarryTheFamilyWord) {
  // In turn: a member of the wrong type, a second value after the first, a body that breaks off,
  // and an array where an object is expected.
  for (const char* body : {"{\"slug\":1}", "{} {}", "{\"slug\":", "[]"}) {
    auto got = readThingBody.record<Item>(response(200, body), 200);
    ASSERT_FALSE(got.has_value()) << body;
    EXPECT_TRUE(got.error().text().starts_with("thing: parse response: ")) << got.error().text();
  }
}

TEST(Reader, UnexpectedStatusIsTheServersProblemUnwrapped) {
  auto notFound = response(404, R"({"title":"Not Found","status":404,"code":"domain_not_found","detail":"no such Domain"})",
                           "application/problem+json");
  auto got = readThingBody.record<Item>(notFound, 200);
  ASSERT_FALSE(got.has_value());
  // The cast looks at the error's outermost node, so it would give null if the reader wrapped the
  // problem in an error of its own.
  const auto* api = dynamic_cast<const output::APIError*>(got.error().node());
  ASSERT_NE(api, nullptr) << "the problem itself, not wrapped: " << got.error().text();
  EXPECT_EQ(api->Status, 404);
  EXPECT_EQ(got.error().text(), "Not Found (domain_not_found): no such Domain");

  // A 200 where 204 is accepted is unexpected too.
  auto ok200 = readThingBody.discard(response(200, ""), 204);
  ASSERT_FALSE(ok200.has_value());
  // With an empty body there is nothing to quote, so a fixed phrase follows the status. The plain
  // text answer in the next test is quoted instead, as "HTTP 202: x".
  EXPECT_EQ(ok200.error().text(), "HTTP 200: unexpected response");
  EXPECT_TRUE(readThingBody.discard(response(204, "", ""), 204).has_value());
}

TEST(Reader, SeveralStatusesAreComparedInOrder) {
  auto created = readThingBody.record<Item>(response(201, kItem), {200, 201});
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->has_value());
  // Accepting 204 as one of several statuses keeps its special rule: the item in the body is
  // ignored and no record results.
  auto noContent = readThingBody.record<Item>(response(204, kItem), {200, 204});
  ASSERT_TRUE(noContent.has_value());
  EXPECT_FALSE(noContent->has_value());
  auto other = readThingBody.bytes(response(202, "x", "text/plain"), {200, 201});
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), "HTTP 202: x");
}

TEST(ByteAndValueForms, EmptyBodyIsAParseFailureOnlyWhenDecoded) {
  auto bytes = readThingBody.bytes(response(200, ""), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "");

  // The value form has no way to say "no record", so the empty body that record accepts is a parse
  // failure here.
  auto value = readThingBody.value<Item>(response(200, ""), 200);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().text().starts_with("thing: parse response: ")) << value.error().text();
  auto decoded = readThingBody.value<Item>(response(200, kItem), {201, 200});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Slug, "acme");

  RunFixture fx;
  auto r = fx.run();
  // Decoding bytes through the run puts the command's word in front of the error, not the
  // reader's.
  auto own = r.decode<Item>(*bytes);
  ASSERT_FALSE(own.has_value());
  EXPECT_TRUE(own.error().text().starts_with("domain list: parse response: ")) << own.error().text();
  EXPECT_EQ(r.decode<Item>(kItem)->Slug, "acme");
}

TEST(Reader, BodiesAreCutAtOneMebibyte) {
  // Five times the limit. The cut removes the closing quote and brace, so bytes succeeds with the
  // first 1048576 bytes, while record fails as a parse error and not with a message about size.
  const std::size_t big = 5 * 1024 * 1024;
  std::string body = R"({"slug":")" + std::string(big, 'a') + R"("})";
  auto bytes = readThingBody.bytes(response(200, body), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 1048576u);
  EXPECT_EQ(*bytes, body.substr(0, 1048576));

  auto rec = readThingBody.record<Item>(response(200, body), 200);
  ASSERT_FALSE(rec.has_value());
  EXPECT_TRUE(rec.error().text().starts_with("thing: parse response: ")) << rec.error().text().substr(0, 200);

  // A body just inside the limit decodes.
  std::string fits = R"({"slug":")" + std::string(1048576 - 11, 'b') + R"("})";
  // The JSON around the slug takes 11 bytes, nine before it and two after, so a slug of 1048565
  // letters fills the limit exactly.
  ASSERT_EQ(fits.size(), 1048576u);
  auto whole = readThingBody.record<Item>(response(200, fits), 200);
  ASSERT_TRUE(whole.has_value()) << whole.error().text().substr(0, 200);
  EXPECT_EQ((*whole)->Slug.size(), 1048576u - 11);
}

TEST(RunRecord, NoRecordIsAnEmptyResponseBody) {
  RunFixture fx;
  auto r = fx.run();
  // expectRecord turns the absent record, a success for the reader, into an error for commands
  // that must have one. A present record is unwrapped, so the slug below is read without a second
  // dereference.
  auto none = r.expectRecord(readThingBody.record<Item>(response(200, ""), 200));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "domain list: empty response body");
  auto some = r.expectRecord(readThingBody.record<Item>(response(200, kItem), 200));
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->Slug, "acme");
}

}  // namespace
}  // namespace ondrik::commands
