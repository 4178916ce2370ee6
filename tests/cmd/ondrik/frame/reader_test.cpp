// The family readers: their reading rules, the words their messages carry,
// their empty-body rules, the 1 MiB cut and the unexpected-status problem;
// and the answer forms that read with them.
#include <gtest/gtest.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "tests/cmd/ondrik/frame/fixture.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/frame_words.h"

namespace ondrik::commands {
namespace {

using frametest::Item;
using frametest::RunFixture;

// The reader with every choice left at its default: an empty body is no record, and parse and read
// errors start with "thing". That word differs from the verb "thing get" and from the fixture's
// path "domain list", so a message shows which of them it was built from.
constexpr BodyReader readThingBody{"thing"};
constexpr std::string_view kGet = "thing get";

// Builds the answer in memory, with no exchange behind it. An empty contentType leaves the header
// out altogether instead of setting it to an empty value; tests that need a failed body read set
// bodyError on the result.
httpx::Response response(int status, std::string body, std::string contentType = "application/json") {
  httpx::Response r;
  r.status = status;
  r.body = std::move(body);
  if (!contentType.empty()) r.header.set("Content-Type", std::move(contentType));
  return r;
}

const std::string kItem = R"({"id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","slug":"acme","created_at":"2026-06-19T11:41:52Z"})";

// A read has two layers: the outer result says whether it succeeded, the inner optional whether
// there was a record. An empty 200 and any 204 succeed with the inner one unset, whereas the JSON
// text null counts as a body and decodes to a record of zero values.
TEST(RecordForm, EmptyBodyAnd204YieldNoRecord) {
  struct Case {
    const char* name;
    int status;
    int accepted;
    std::string body;
    bool record;
  };
  const Case cases[] = {
      {"accepted with a body", 201, 201, kItem, true},
      {"empty 200", 200, 200, "", false},
      {"204 ignores its bytes", 204, 204, kItem, false},
      {"null is an all-zero record", 200, 200, "null", true},
  };
  for (const auto& c : cases) {
    auto got = readThingBody.read<Item>(kGet, response(c.status, c.body), c.accepted);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().text();
    EXPECT_EQ(got->has_value(), c.record) << c.name;
  }
  // The loop checks presence alone, so these two look inside: real fields after a 201, a zero Id
  // after null.
  auto full = readThingBody.read<Item>(kGet, response(201, kItem), 201);
  EXPECT_EQ((*full)->Slug, "acme");
  auto zero = readThingBody.read<Item>(kGet, response(200, "null"), 200);
  EXPECT_EQ((*zero)->Id, codec::Uuid());
}

TEST(RecordForm, DecodeFailuresCarryTheFamilyWord) {
  // In order: a wrong field type, a second value after the first, a truncated object, and an array
  // where an object belongs. Only the prefix is compared, as the rest of the message depends on
  // the fault.
  for (const char* body : {"{\"slug\":1}", "{} {}", "{\"slug\":", "[]"}) {
    auto got = readThingBody.read<Item>(kGet, response(200, body), 200);
    ASSERT_FALSE(got.has_value()) << body;
    EXPECT_TRUE(got.error().text().starts_with("thing: parse response: ")) << got.error().text();
  }
}

TEST(Reader, UnexpectedStatusIsTheServersProblemUnwrapped) {
  auto notFound = response(404, R"({"title":"Not Found","status":404,"code":"domain_not_found","detail":"no such Domain"})",
                           "application/problem+json");
  auto got = readThingBody.read<Item>(kGet, notFound, 200);
  ASSERT_FALSE(got.has_value());
  // The cast looks at the error's own node and not down a chain, so it gives null as soon as
  // anything wraps the problem. The text is then built as title, code in brackets, and detail.
  const auto* api = dynamic_cast<const output::APIError*>(got.error().node());
  ASSERT_NE(api, nullptr) << "the problem itself, not wrapped: " << got.error().text();
  EXPECT_EQ(api->Status, 404);
  EXPECT_EQ(got.error().text(), "Not Found (domain_not_found): no such Domain");

  // A 200 where 204 is accepted is unexpected too.
  auto ok200 = readThingBody.discard(kGet, response(200, ""), 204);
  ASSERT_FALSE(ok200.has_value());
  // With no body to quote, the message falls back to "unexpected response" after the status.
  EXPECT_EQ(ok200.error().text(), "HTTP 200: unexpected response");
  // The empty third argument drops the Content-Type, showing that discarding an accepted 204 does
  // not need one.
  EXPECT_TRUE(readThingBody.discard(kGet, response(204, "", ""), 204).has_value());
}

TEST(Reader, SeveralStatusesAreComparedInOrder) {
  // 201 is the second entry, so a reader that looked at the first status alone would fail here.
  auto created = readThingBody.read<Item>(kGet, response(201, kItem), {200, 201});
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->has_value());
  // The 204 rule follows the status that arrived, not the accepted list: the item in the body is
  // ignored even though 200 is accepted too.
  auto noContent = readThingBody.read<Item>(kGet, response(204, kItem), {200, 204});
  ASSERT_TRUE(noContent.has_value());
  EXPECT_FALSE(noContent->has_value());
  // 202 is in neither position, so bytes hands back no body; the plain text becomes the message
  // after the status.
  auto other = readThingBody.bytes(kGet, response(202, "x", "text/plain"), {200, 201});
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(), "HTTP 202: x");
}

TEST(ByteAndValueForms, EmptyBodyIsAParseFailureOnlyWhenDecoded) {
  // The byte form decodes nothing, so an empty body is a valid, empty result.
  auto bytes = readThingBody.bytes(kGet, response(200, ""), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, "");

  // With EmptyBody::Error an empty body ends as a parse failure instead of a missing record. A
  // body that does decode is unaffected, as the read with {201, 200} shows.
  constexpr BodyReader readThingValue{"thing", {.emptyBody = EmptyBody::Error}};
  auto value = readThingValue.read<Item>(kGet, response(200, ""), 200);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().text().starts_with("thing: parse response: ")) << value.error().text();
  auto decoded = readThingValue.read<Item>(kGet, response(200, kItem), {201, 200});
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ((*decoded)->Slug, "acme");

  RunFixture fx;
  auto r = fx.run();
  // Names::Verb puts the path given to the call in front of parse errors. Here that is the run's
  // path, so the message starts with "domain list" and not with "thing".
  constexpr BodyReader readThingDecoded{"thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
  auto own = readThingDecoded.read<Item>(r.path(), response(200, *bytes), 200);
  ASSERT_FALSE(own.has_value());
  EXPECT_TRUE(own.error().text().starts_with("domain list: parse response: ")) << own.error().text();
  EXPECT_EQ((*readThingDecoded.read<Item>(r.path(), response(200, kItem), 200))->Slug, "acme");
}

// Each choice of a reader on its own and together: the empty body, the
// words its messages carry (the family's, the verb's: "thing get"), a
// foreign body quoted or withheld, and what the body holds.
TEST(ReadingRule, EachChoiceNamesItsWordsAndTreatsEmptyAndForeignBodies) {
  // This body is also broken JSON, so the expected "read body" message proves that bodyError is
  // reported before any decoding is tried.
  httpx::Response cut = response(200, R"({"slug":)");
  cut.bodyError = newError("unexpected EOF");
  // A status outside the accepted ones with a plain text body. The default readers quote that text
  // in the message; the withholding ones must replace it with the fixed sentence below while
  // keeping the status.
  const httpx::Response page = response(500, "token=s3cr3t", "text/plain");
  const std::string withheld = "HTTP 500: response body withheld (it may carry a secret)";
  // What each reader should say. empty and parse are prefixes completed by the decoder's message,
  // readBody is completed by the read error, and foreign is the whole text.
  struct Case {
    const char* name;
    BodyReader reader;
    const char* empty;  // nullptr: an empty body is no record
    std::string parse;
    std::string readBody;
    std::string foreign;
  };
  // The first rows change one choice at a time, so a failure points at a single option; the later
  // ones combine them. In the last, holds replaces "response" in the parse message, giving "parse
  // issued thing", yet the read error keeps its wording and the family's word because readError
  // was not set.
  const Case cases[] = {
      {"the defaults", BodyReader("thing"), nullptr, "thing: parse response: ", "thing: read body: ",
       "HTTP 500: token=s3cr3t"},
      {"an empty body is an error", BodyReader("thing", {.emptyBody = EmptyBody::Error}), "thing: parse response: ",
       "thing: parse response: ", "thing: read body: ", "HTTP 500: token=s3cr3t"},
      {"a parse error names the verb", BodyReader("thing", {.parseError = Names::Verb}), nullptr,
       "thing get: parse response: ", "thing: read body: ", "HTTP 500: token=s3cr3t"},
      {"a read error names the verb", BodyReader("thing", {.readError = Names::Verb}), nullptr,
       "thing: parse response: ", "thing get: read body: ", "HTTP 500: token=s3cr3t"},
      {"the body withheld", BodyReader("thing", {.body = BodyQuote::Withheld}), nullptr, "thing: parse response: ",
       "thing: read body: ", withheld},
      {"empty an error, parse under the verb",
       BodyReader("thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}), "thing get: parse response: ",
       "thing get: parse response: ", "thing: read body: ", "HTTP 500: token=s3cr3t"},
      {"every message under the verb",
       BodyReader("thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}),
       "thing get: parse response: ", "thing get: parse response: ", "thing get: read body: ",
       "HTTP 500: token=s3cr3t"},
      {"what the body holds, the same reader withholding",
       BodyReader("thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .holds = "issued thing"})
           .withholding(),
       "thing get: parse issued thing: ", "thing get: parse issued thing: ", "thing: read body: ", withheld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto empty = c.reader.read<Item>(kGet, response(200, ""), 200);
    // A null expectation means success without a record; otherwise the full text is checked,
    // prefix and decoder message together.
    if (c.empty == nullptr) {
      ASSERT_TRUE(empty.has_value()) << empty.error().text();
      EXPECT_FALSE(empty->has_value());
    } else {
      ASSERT_FALSE(empty.has_value());
      EXPECT_EQ(empty.error().text(), std::string(c.empty) + testkit::jsonFault(""));
    }
    // Valid JSON with a number where slug needs a string, so the failure comes from decoding and
    // not from an empty or cut body.
    auto bad = c.reader.read<Item>(kGet, response(200, R"({"slug":1})"), 200);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().text().starts_with(c.parse)) << bad.error().text();
    auto unread = c.reader.read<Item>(kGet, cut, 200);
    ASSERT_FALSE(unread.has_value());
    EXPECT_EQ(unread.error().text(), c.readBody + "unexpected EOF");
    // Reading and discarding must report an unexpected status identically, so both errors go
    // through the same checks. The list holds its own error objects, which last for the whole loop
    // although the results they came from are temporaries.
    for (auto got : {c.reader.read<Item>(kGet, page, 200).error(), c.reader.discard(kGet, page, 204).error()}) {
      EXPECT_EQ(got.text(), c.foreign);
      EXPECT_NE(as<output::APIError>(got), nullptr) << "still the problem, unwrapped";
    }
    // No choice may disturb a good body: each reader decodes the item, here under the second
    // accepted status.
    auto good = c.reader.read<Item>(kGet, response(201, kItem), {200, 201});
    ASSERT_TRUE(good.has_value()) << good.error().text();
    EXPECT_EQ((*good)->Slug, "acme");
  }
}

// A verb passing its body through owns it: a read failure names the verb,
// whatever the family's word.
TEST(ByteForm, ReadFailureNamesTheVerb) {
  // The bytes that did arrive are not returned: once bodyError is set, the call fails. The same
  // reader says "thing get" through bytes and "thing" through discard, so the word depends on the
  // form as well as on the reader's choices.
  httpx::Response cut = response(200, "bundle");
  cut.bodyError = newError("unexpected EOF");
  auto got = readThingBody.bytes(kGet, cut, 200);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "thing get: read body: unexpected EOF");
  EXPECT_EQ(readThingBody.discard(kGet, cut, 200).error().text(), "thing: read body: unexpected EOF");
}

TEST(Reader, BodiesAreCutAtOneMebibyte) {
  const std::size_t big = 5 * 1024 * 1024;
  std::string body = R"({"slug":")" + std::string(big, 'a') + R"("})";
  // The byte form cuts without an error: the caller gets the first 1048576 bytes and no sign in
  // the result that more followed.
  auto bytes = readThingBody.bytes(kGet, response(200, body), 200);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 1048576u);
  EXPECT_EQ(*bytes, body.substr(0, 1048576));

  // The cut falls inside the slug string, leaving it unterminated, so the record form reports a
  // parse error. The messages printed on failure are shortened because they might repeat the huge
  // body.
  auto rec = readThingBody.read<Item>(kGet, response(200, body), 200);
  ASSERT_FALSE(rec.has_value());
  EXPECT_TRUE(rec.error().text().starts_with("thing: parse response: ")) << rec.error().text().substr(0, 200);

  // A body just inside the limit decodes.
  std::string fits = R"({"slug":")" + std::string(1048576 - 11, 'b') + R"("})";
  // The JSON around the slug takes 11 bytes, 9 before and 2 after, so 1048565 letters make exactly
  // 1048576. This guards the sum: one byte more would lose the closing brace and test the cut
  // instead.
  ASSERT_EQ(fits.size(), 1048576u);
  auto whole = readThingBody.read<Item>(kGet, response(200, fits), 200);
  ASSERT_TRUE(whole.has_value()) << whole.error().text().substr(0, 200);
  EXPECT_EQ((*whole)->Slug.size(), 1048576u - 11);
}

TEST(RunRecord, NoRecordIsAnEmptyResponseBody) {
  RunFixture fx;
  auto r = fx.run();
  // The reader accepts the empty body and returns no record; expectRecord then turns that absence
  // into an error under the run's path. A record that is present passes through unwrapped from its
  // optional.
  auto none = r.expectRecord(readThingBody.read<Item>(r.path(), response(200, ""), 200));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "domain list: empty response body");
  auto some = r.expectRecord(readThingBody.read<Item>(r.path(), response(200, kItem), 200));
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->Slug, "acme");
}

// A single column keeps the expected table down to a header line and one value.
struct itemTable {
  static std::vector<std::string> Headers() { return {"SLUG"}; }
  static output::Row Row(const Item& i) { return {i.Slug}; }
};
using itemPayload = recordPayload<Item, itemTable>;

// The answer forms read with the family's rule under the run's path.
TEST(AnswerForms, ReadByTheReadersRuleUnderTheRunsPath) {
  // The cases below hold pointers to their readers, so this one has to outlive the table.
  constexpr BodyReader readDecoded{"thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
  RunFixture fx;
  auto r = fx.run();
  struct Case {
    const char* name;
    const BodyReader* reader;
    std::string body;
    std::string err;  // empty: rendered
  };
  // The two empty bodies fail at different stages. The default reader yields no record and the
  // answer form objects to that; readDecoded already fails while parsing, and its message carries
  // the run's path because of Names::Verb.
  const Case cases[] = {
      {"record, empty", &readThingBody, "", "domain list: empty response body"},
      {"decoded, empty", &readDecoded, "", testkit::parseResponse("domain list", testkit::jsonFault(""))},
      {"record", &readThingBody, kItem, ""},
      {"decoded", &readDecoded, kItem, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write to the one fixture stream, so leftovers from an earlier case would spoil the
    // comparison. The record form prints nothing, which is why the output checked below is the
    // render's alone.
    fx.out.str("");
    auto rec = Answer(r, response(200, c.body)).record<Item>(*c.reader, 200);
    auto shown = Answer(r, response(200, c.body)).render<itemPayload>(*c.reader, 200);
    if (c.err.empty()) {
      ASSERT_TRUE(rec.has_value()) << rec.error().text();
      EXPECT_EQ(rec->Slug, "acme");
      ASSERT_TRUE(shown.has_value()) << shown.error().text();
      EXPECT_EQ(fx.out.str(), "SLUG\nacme\n");
    } else {
      EXPECT_EQ(rec.error().text(), c.err);
      EXPECT_EQ(shown.error().text(), c.err);
      EXPECT_EQ(fx.out.str(), "");
    }
  }
  // Unlike record, optional passes a missing record on as a success, leaving the caller to decide.
  auto none = Answer(r, response(204, "")).optional<Item>(readThingBody, {200, 204});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Discarding decodes nothing, so a reader that refuses empty bodies still accepts an empty 204.
  EXPECT_TRUE(Answer(r, response(204, "")).discard(readDecoded, 204).has_value());
  // When the exchange itself failed there is no response to read, and its error comes through with
  // no further prefix.
  auto gone = Answer(r, fail(newError("domain list: get: refused"))).record<Item>(readDecoded, 200);
  EXPECT_EQ(gone.error().text(), "domain list: get: refused");
}

// A list's page: the record and its body's size; an answer without a body
// is what the list's family says it is, unless the reader refuses an empty
// body first; errors are the reader's or the exchange's, unchanged.
TEST(PageForm, AnAnswerWithoutABodyIsWhatTheListSays) {
  using frametest::ItemList;
  constexpr BodyReader readStrict{"thing", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
  const std::string body = R"({"items":[)" + kItem + R"(],"next_cursor":"c1"})";
  // err and emptyError are different outcomes: the first makes the call fail, the second travels
  // inside a page that succeeded.
  struct Case {
    const char* name;
    const BodyReader* reader;
    int status;
    std::string body;
    EmptyAnswer empty;
    std::string err;         // "": a page
    std::string emptyError;  // the page's error after a cursor; "": none
  };
  // The EmptyAnswer choice matters once the body is empty; the first two rows give the same page
  // under either. EmptyPage then yields a page without items that also carries a parse error for
  // later use, while EmptyResponseBody fails at once. The page form takes no status argument: it
  // accepts the 200 rows and rejects the 204 one.
  const Case cases[] = {
      {"a page", &readThingBody, 200, body, EmptyAnswer::EmptyPage, "", ""},
      {"a page, the other rule", &readThingBody, 200, body, EmptyAnswer::EmptyResponseBody, "", ""},
      {"empty, an empty page", &readThingBody, 200, "", EmptyAnswer::EmptyPage, "",
       testkit::parseResponse("domain list", testkit::jsonFault(""))},
      {"empty, an error", &readThingBody, 200, "", EmptyAnswer::EmptyResponseBody, "domain list: empty response body",
       ""},
      {"empty, refused by the reader", &readStrict, 200, "", EmptyAnswer::EmptyPage,
       testkit::parseResponse("domain list", testkit::jsonFault("")), ""},
      {"undecodable", &readThingBody, 200, "{", EmptyAnswer::EmptyPage,
       testkit::parseResponse("thing", testkit::jsonFault("{")), ""},
      {"another status", &readThingBody, 204, "", EmptyAnswer::EmptyPage, "HTTP 204: unexpected response", ""},
  };
  RunFixture fx;
  auto r = fx.run();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = Answer(r, response(c.status, c.body)).page<ItemList>(*c.reader, c.empty);
    if (!c.err.empty()) {
      ASSERT_FALSE(page.has_value());
      EXPECT_EQ(page.error().text(), c.err);
      // There is no page to inspect after a failure.
      continue;
    }
    ASSERT_TRUE(page.has_value()) << page.error().text();
    EXPECT_EQ(page->bytes, c.body.size());
    // Items may be unset, so that counts as zero here; the full body holds exactly one item.
    EXPECT_EQ(page->list.Items.has_value() ? page->list.Items->size() : 0u, c.body.empty() ? 0u : 1u);
    EXPECT_EQ(page->empty.has_value() ? page->empty->text() : "", c.emptyError);
  }
  // A failed exchange wins over the empty-answer rule: even with EmptyPage the result is the
  // original error, not an empty page.
  auto gone = Answer(r, fail(newError("domain list: get: refused"))).page<ItemList>(readThingBody, EmptyAnswer::EmptyPage);
  EXPECT_EQ(gone.error().text(), "domain list: get: refused");
}

}  // namespace
}  // namespace ondrik::commands
