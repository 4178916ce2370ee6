// domain list and domain get against the fake control plane.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/interrupt.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using domaintest::domainJson;
using domaintest::kAcmeId;
using testkit::nthId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::pageBody;
using testkit::runCli;

// Runs domain get and domain list and compares their output, and often the requests, with what the
// queued answers should lead to. An argument that parses as a UUID is fetched directly by its
// path; any other is taken as a slug and looked for page by page along the server's cursors. The
// list prints one page, or follows the cursors with --all. Answers queued for the same route are
// served in the order they were added, so that order stands for the order of pages. This header
// fits slugs of up to four characters and names of up to twelve.
const std::string kHeader = "ID                                    SLUG  DISPLAY_NAME  CREATED_AT\n";
const std::string kAcmeRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  Acme Corp     2026-06-19T11:41:52Z\n";

TEST(DomainGet, SlugWalkOverTwoPages) {
  FakeControlPlane api;
  // A slug that differs only in case is no match.
  api.on("GET", "/v1/domains", json(200, pageBody({domainJson(nthId(1), "ACME"), domainJson(nthId(2), "beta")}, "c1")));
  // This page also offers a cursor, but the match ends the walk, so c2 is never asked for and only
  // two requests are counted below.
  api.on("GET", "/v1/domains", json(200, pageBody({domainJson(kAcmeId, "acme")}, "c2")));
  auto res = runCli(api, {"domain", "get", "acme"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + kAcmeRow);
  EXPECT_EQ(res.err, "");
  // The first request has no query at all; the second carries the cursor that came with page one.
  auto reqs = api.requests("GET", "/v1/domains");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].rawQuery, "");
  EXPECT_EQ(reqs[1].rawQuery, "cursor=c1");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken);
}

TEST(DomainGet, SlugWalkFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::string want;
  };
  // Any cursor seen before ends the walk, not just the latest: in the run a, b, a the third page
  // is the one refused. A cursor of 4097 bytes is one past the limit and is refused instead of
  // sent. A body that is empty counts as a page without items or cursor, so the slug is simply not
  // found.
  const Case cases[] = {
      {"no match on the last page", {pageBody({domainJson(nthId(1), "beta")}, "c1"), pageBody({})},
       "ondrik: domain get: no Domain with slug \"acme\"\n"},
      {"an empty 200 body is an empty last page", {""}, "ondrik: domain get: no Domain with slug \"acme\"\n"},
      {"the server repeats its cursor",
       {pageBody({domainJson(nthId(1), "beta")}, "c1"), pageBody({domainJson(nthId(2), "gamma")}, "c1")},
       "ondrik: domain get: aborted: server repeated cursor \"c1\" while resolving slug \"acme\"\n"},
      {"the server cycles through cursors",
       {pageBody({}, "a"), pageBody({}, "b"), pageBody({}, "a")},
       "ondrik: domain get: aborted: server repeated cursor \"a\" while resolving slug \"acme\"\n"},
      {"a cursor too long to send",
       {pageBody({}, std::string(4097, 'c'))},
       "ondrik: domain get: aborted: server sent a cursor of 4097 bytes (limit 4096) while resolving slug \"acme\"\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<testkit::Route> answers;
    // One answer per page, in walking order, all on the same route.
    for (const auto& p : c.pages) answers.push_back({"GET", "/v1/domains", json(200, p)});
    rows.push_back({.name = c.name, .args = {"domain", "get", "acme"}, .answers = answers, .status = 1, .err = c.want});
  }
  testkit::expectRuns(rows);
}

// The cap is 100,000 items, reached here as 100 pages of 1000. The last page has no cursor, so the
// walk would end there anyway, yet the cap is what must be reported.
TEST(DomainGet, SlugWalkStopsAfterTheItemCapEvenOnTheLastPage) {
  FakeControlPlane api;
  std::vector<std::string> ds;
  // Bare items keep 100,000 of them cheap to decode.
  for (int i = 0; i < 1000; ++i) ds.push_back(R"({"slug":"other"})");
  const std::string last = pageBody(ds);
  // Cutting the final brace lets the handler add a next_cursor member to the same large text
  // without building the page again.
  const std::string open = last.substr(0, last.size() - 1);  // without the closing brace
  // The handler runs on the server's thread.
  std::atomic<int> served = 0;
  // One handler answers every request on the route, where queued answers would need a hundred
  // entries.
  api.always("GET", "/v1/domains", [&](const testkit::Request&) {
    // Counts from 1, so pages 1 to 99 carry the cursors c1 to c99. They all differ, which keeps
    // the check for repeated cursors from ending the walk first.
    const int n = ++served;
    // A hundredth page that would end the walk is still past the cap.
    return json(200, n < 100 ? open + ",\"next_cursor\":\"c" + std::to_string(n) + "\"}" : last);
  });
  auto res = runCli(api, {"domain", "get", "acme"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err,
            "ondrik: domain get: aborted after 100000 items while resolving slug \"acme\" (server may be misbehaving)\n");
  // Exactly 100 requests: the walk neither stops early nor asks for more after the cap.
  EXPECT_EQ(served, 100);
}

TEST(DomainGet, AnythingTheUuidParserTakesIsAnIdentifier) {
  const std::string path = std::string("/v1/domains/") + std::string(kAcmeId);
  std::vector<testkit::RunCase> rows;
  // Upper case without dashes, braces and the urn:uuid: prefix all lead to the same dashed
  // lower-case path. The rows offer no answer for the list route, so treating one of these forms
  // as a slug would fail.
  for (const char* form : {"0190A5B23C4D7E8F9A0B1C2D3E4F5A6B", "{0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b}",
                           "urn:uuid:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"}) {
    rows.push_back({.name = form,
                    .args = {"domain", "get", form},
                    .answers = {{"GET", path, json(200, domainJson(kAcmeId, "acme"))}},
                    .out = kHeader + kAcmeRow});
  }
  // YAML output nests the record.
  rows.push_back({.name = "yaml",
                  .args = {"--output", "yaml", "domain", "get", std::string(kAcmeId)},
                  .answers = {{"GET", path, json(200, domainJson(kAcmeId, "acme"))}},
                  .out = "domainresponse:\n"
                         "  createdat: 2026-06-19T13:41:52.5+02:00\n"
                         "  description: null\n"
                         "  id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
                         "  meshcidr: 10.20.0.0/16\n"
                         "  name: Acme Corp\n"
                         "  reachability:\n"
                         "    heartbeatinterval: 30s\n"
                         "    staleafter: 2m\n"
                         "    unreachableafter: 10m\n"
                         "  region: null\n"
                         "  slug: acme\n"
                         "  updatedat: 2026-06-20T08:00:00Z\n"});
  testkit::expectRuns(rows);
}

TEST(DomainList, AllGathersPages) {
  // A page without a cursor ends the gathering. In the JSON case the first page has a cursor and
  // an empty_reason, and neither is printed, because they belong to a single page and not to the
  // gathered list.
  testkit::expectRuns({
      {.name = "text",
       .args = {"domain", "list", "--all", "--limit", "1"},
       .answers = {{"GET", "/v1/domains", json(200, pageBody({domainJson(kAcmeId, "acme")}, "c1"))},
                   {"GET", "/v1/domains", json(200, pageBody({domainJson(nthId(2), "beta", "Beta")}))}},
       .out = kHeader + kAcmeRow + "00000000-0000-4000-8000-000000000002  beta  Beta          2026-06-19T11:41:52Z\n"},
      {.name = "json holds only the gathered items",
       .args = {"domain", "list", "--all", "--output", "json"},
       .answers = {{"GET", "/v1/domains",
                    json(200, pageBody({domainJson(kAcmeId, "acme")}, "c1", R"("empty_reason":"no_rebac_membership")"))},
                   {"GET", "/v1/domains", json(200, pageBody({}, ""))}},
       .out = "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "      \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "      \"mesh_cidr\": \"10.20.0.0/16\",\n"
              "      \"name\": \"Acme Corp\",\n"
              "      \"reachability\": {\n"
              "        \"heartbeat_interval\": \"30s\",\n"
              "        \"stale_after\": \"2m\",\n"
              "        \"unreachable_after\": \"10m\"\n"
              "      },\n"
              "      \"slug\": \"acme\",\n"
              "      \"updated_at\": \"2026-06-20T08:00:00Z\"\n"
              "    }\n"
              "  ]\n"
              "}\n"},
  });
}

// --all over several pages prints, in every format, what one page holding
// the same items prints (no cursor, no reason): the items alone, null when
// there are none, and with --slug always a list.
TEST(DomainList, AllPrintsWhatOnePageOfTheSameItemsPrints) {
  struct Case {
    const char* name;
    // One inner list per page, each string being the JSON of one item.
    std::vector<std::vector<std::string>> pages;
    std::string slug;
  };
  // The second name holds an accented letter and an escape character, and the third is longer than
  // the rest. As the long one arrives on the last page, the column widths come out right only if
  // they are worked out after all pages are in.
  const std::string a = domainJson(kAcmeId, "acme"), b = domainJson(nthId(2), "beta", "B\\u00e9ta \\u001b"),
                    c = domainJson(nthId(3), "gamma", "A much longer display name");
  const Case cases[] = {
      {"items over pages with an empty page between", {{a, b}, {}, {c}}, ""},
      {"no items at all", {{}, {}}, ""},
      {"the filter keeps items from several pages", {{a, b}, {c}, {domainJson(nthId(4), "acme")}}, "acme"},
      {"the filter keeps nothing", {{a}, {b}}, "delta"},
  };
  for (const char* format : {"text", "json", "yaml"}) {
    for (const auto& cs : cases) {
      const std::string what = std::string(format) + ": " + cs.name;
      std::vector<std::string> args = {"--output", format, "domain", "list"};
      if (!cs.slug.empty()) args.insert(args.end(), {"--slug", cs.slug});
      // Collects the items of all pages in order, to be served later as the single page to compare
      // with.
      std::vector<std::string> every;
      testkit::RunResult got;
      {
        FakeControlPlane paged;
        for (std::size_t i = 0; i < cs.pages.size(); ++i) {
          every.insert(every.end(), cs.pages[i].begin(), cs.pages[i].end());
          // Every page but the last gets its own cursor: three pages carry c0, c1 and none.
          // Distinct cursors matter, since a repeated one would abort the run.
          const bool last = i + 1 == cs.pages.size();
          paged.on("GET", "/v1/domains", json(200, pageBody(cs.pages[i], last ? "" : "c" + std::to_string(i))));
        }
        // A copy, because the comparison run below needs the same arguments without --all.
        auto all = args;
        all.push_back("--all");
        got = runCli(paged, all);
        EXPECT_EQ(got.status, 0) << what << ": " << got.err;
        // An empty page in the middle must not end the loop, and nothing may be asked for after
        // the last page.
        EXPECT_EQ(paged.requests().size(), cs.pages.size()) << what;
      }
      FakeControlPlane one;
      // With no items the reference page says null and not an empty list, since that is what
      // gathering nothing is expected to print.
      one.on("GET", "/v1/domains", json(200, every.empty() ? R"({"items":null})" : pageBody(every)));
      auto want = runCli(one, args);
      // The reference output is what the other run is measured against, so the test stops here if
      // it could not be made.
      ASSERT_EQ(want.status, 0) << what << ": " << want.err;
      EXPECT_EQ(got.out, want.out) << what;
      EXPECT_EQ(got.err, "") << what;
    }
  }
}

TEST(DomainList, AllRefusals) {
  // The first page arrived in good order, but the row expects only the error: gathered items are
  // not printed when a later page is refused.
  testkit::expectRuns({
      {.name = "the server repeats its cursor",
       .args = {"domain", "list", "--all"},
       .answers = {{"GET", "/v1/domains", json(200, pageBody({domainJson(kAcmeId, "acme")}, "c1"))},
                   {"GET", "/v1/domains", json(200, pageBody({domainJson(nthId(2), "beta")}, "c1"))}},
       .status = 1,
       .err = "ondrik: domain list --all: aborted: server repeated cursor \"c1\"\n"},
  });
}

// The page answered carries cursor c1, so an uninterrupted loop would ask for a second one. The
// single request counted at the end, together with the empty output, shows that it did not.
TEST(DomainList, AnInterruptEndsTheAllLoopBeforeTheNextPage) {
  FakeControlPlane api;
  // The run's signal watch cancels its context while the first page is on
  // its way.
  auto res = testkit::runInterruptedAtRequest({"domain", "list", "--all"}, api, "GET", "/v1/domains",
                                              json(200, pageBody({domainJson(kAcmeId, "acme")}, "c1")), SIGINT)
                 .res;
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("context canceled"), std::string::npos) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST(DomainList, OnePage) {
  // The slug filter is applied to the page after it arrives and is not part of the query. It heeds
  // case, so "Acme" does not match "acme" and the items become an empty list, not null, while the
  // cursor and the reason stay. A limit of -5 is not sent. In the second row the cursor is passed
  // on as given.
  testkit::expectRuns({
      {.name = "the slug filter keeps the cursor",
       .args = {"domain", "list", "--slug", "acme", "--output", "json", "--limit", "-5"},
       .answers = {{"GET", "/v1/domains",
                    json(200, pageBody({domainJson(kAcmeId, "Acme"), domainJson(nthId(2), "beta")}, "c9",
                                       R"("empty_reason":"no_rebac_membership")"))}},
       .out = "{\n  \"empty_reason\": \"no_rebac_membership\",\n  \"items\": [],\n  \"next_cursor\": \"c9\"\n}\n",
       .sent = {{.method = "GET", .path = "/v1/domains", .rawQuery = ""}}},
      {.name = "an empty body prints the header alone",
       .args = {"domain", "list", "--cursor", "abc"},
       .answers = {{"GET", "/v1/domains", json(200, "")}},
       .out = "ID  SLUG  DISPLAY_NAME  CREATED_AT\n",
       .sent = {{.method = "GET", .path = "/v1/domains", .rawQuery = "cursor=abc"}}},
  });
}

// A time whose offset is a day or more (or whose minutes are 60) is a parse
// error in every format, with nothing printed: also for a page whose output
// passes the size at which text is handed to standard output. The widest
// offset, 23:59, prints: as it came in JSON, in UTC as text.
TEST(DomainTimes, AnOffsetOfADayOrMoreIsAParseError) {
  // Must be the very text domainJson writes as created_at. If it were not found, the replace below
  // would throw std::out_of_range.
  const std::string sent = "2026-06-19T13:41:52.5+02:00";
  // Works on its own copy of doc, so the item passed in stays as it was.
  auto createdAt = [&](std::string doc, std::string_view at) { return doc.replace(doc.find(sent), sent.size(), at); };
  const std::string path = "/v1/domains/" + std::string(kAcmeId);
  // In UTC this is 23 hours 59 minutes earlier, 13:42:52 on the previous day, as the text row
  // below expects.
  const std::string farEast = createdAt(domainJson(kAcmeId, "acme"), "2026-06-19T13:41:52.5+23:59");
  // Items enough that the JSON printed passes 1 MiB while the page stays
  // within the 1 MiB read.
  std::vector<std::string> items(3300, domainJson(nthId(1), "beta"));
  // The special time comes last, so that more than 1 MiB of output could already have been written
  // before it is reached.
  items.push_back(farEast);
  const std::string page = pageBody(items);
  // Guards the choice of 3300 items: a larger page would run into the read limit instead of
  // testing the time.
  ASSERT_LT(page.size(), 1u << 20);
  {
    FakeControlPlane api;
    // The same page with the widest valid offset has to print in full. This shows that the size
    // alone is no reason for refusal and that the output really passes 1 MiB.
    api.on("GET", "/v1/domains", json(200, page));
    auto res = runCli(api, {"--output", "json", "domain", "list"});
    ASSERT_EQ(res.status, 0) << res.err;
    ASSERT_GT(res.out.size(), 1u << 20);
    EXPECT_NE(res.out.find("\"created_at\": \"2026-06-19T13:41:52.5+23:59\""), std::string::npos);
  }
  std::vector<testkit::RunCase> rows = {
      {.name = "text, +23:59",
       .args = {"domain", "get", std::string(kAcmeId)},
       .answers = {{"GET", path, json(200, farEast)}},
       .out = kHeader + "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  Acme Corp     2026-06-18T13:42:52Z\n"},
  };
  // One offset too large in each direction, and one whose hours are fine but whose minutes reach
  // 60.
  for (const char* zone : {"+24:00", "-24:00", "+23:60"}) {
    const std::string at = std::string("2026-06-19T13:41:52.5") + zone;
    // The line depends on the time alone, so a single record and a whole page share it in every
    // format.
    const std::string err = testkit::parseResponseLine("domain", testkit::timeFault(at));
    // Copies the long list and swaps only its last item, which keeps the bad time behind all the
    // good ones.
    std::vector<std::string> refused = items;
    refused.back() = createdAt(domainJson(kAcmeId, "acme"), at);
    for (const char* format : {"text", "json", "yaml"}) {
      const std::string what = std::string(format) + ", " + zone;
      rows.push_back({.name = what + ", get",
                      .args = {"--output", format, "domain", "get", std::string(kAcmeId)},
                      .answers = {{"GET", path, json(200, refused.back())}},
                      .status = 1,
                      .err = err});
      rows.push_back({.name = what + ", a page of more than 1 MiB printed",
                      .args = {"--output", format, "domain", "list"},
                      .answers = {{"GET", "/v1/domains", json(200, pageBody(refused))}},
                      .status = 1,
                      .err = err});
    }
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
