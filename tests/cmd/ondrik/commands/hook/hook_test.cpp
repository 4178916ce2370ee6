// hook list and hook get against the fake control plane.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::pageBody;
using testkit::runCli;

// Checks how hook list turns flags into a query and renders a page, and how hook get finds one
// hook by reading list pages in turn. Both verbs talk to the same /v1/hooks path, so the tests
// tell requests apart by their query and answers by their order. Most cases are table rows run by
// expectRuns. The page limit test instead keeps its own fake server with a handler that makes up a
// new cursor per request. Expected rows depend on the ids defined here and on the defaults of
// hookJson.
constexpr const char* kNode = testkit::kId;
constexpr const char* kHookDomain = "00000000-0000-4000-8000-000000000001";

// The arguments to format follow the order of the JSON keys, not of the parameters. The match flag
// is written as a bare true or false so that it stays a JSON boolean.
std::string hookJson(std::string_view name, bool match = true, std::string_view digest = "sha256:ab12") {
  return fmt::format(R"({{"domain_id":"{}","image_digest":"{}","image_digest_match":{},"name":"{}","node_id":"{}"}})",
                     kHookDomain, digest, match ? "true" : "false", name, kNode);
}

// The widths hold for names of at most 7 characters and digests of at most 12, the length of
// IMAGE_DIGEST itself. Longer sample values would widen the table and need another header.
const std::string kHookHeader = "NAME     NODE_ID                               DOMAIN_ID                             "
                            "IMAGE_DIGEST  IMAGE_DIGEST_MATCH\n";

// An empty string or a limit of 0 counts as not given and leaves the query empty. The boolean
// differs: an explicit false is sent, since leaving it out means no filter at all.
TEST(HookList, FiltersAreSentOnlyWhenSet) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string query;
  };
  // In the last case the ids arrive in braces, or in capitals without hyphens, and leave as
  // lowercase hyphenated UUIDs. Query keys come out alphabetically whatever the flag order, and
  // the blank in "c 1" is encoded as a plus sign.
  const Case cases[] = {
      {"nothing given", {}, ""},
      {"empty filters and a zero limit", {"--domain-id", "", "--project-id", "", "--limit", "0"}, ""},
      {"digest match given as false", {"--image-digest-match=false"}, "image_digest_match=false"},
      {"every filter, identifiers canonical",
       {"--domain-id", "{00000000-0000-4000-8000-000000000001}", "--project-id", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B",
        "--image-digest-match", "--cursor", "c 1", "--limit", "5"},
       "cursor=c+1&domain_id=00000000-0000-4000-8000-000000000001&image_digest_match=true&limit=5&"
       "project_id=0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"hook", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The answer is the same for each filter case, so only the query varies. It carries the next
    // cursor "n1", which the text table does not show.
    rows.push_back(
        {.name = c.name,
         .args = args,
         .answers = {{"GET", "/v1/hooks",
                      json(200, pageBody({hookJson("sidecar"), hookJson("init-db", false, "sha256:ff")}, "n1"))}},
         .out = "NAME     NODE_ID                               DOMAIN_ID                             "
                "IMAGE_DIGEST  IMAGE_DIGEST_MATCH\n"
                "sidecar  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000001  "
                "sha256:ab12   true\n"
                "init-db  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000001  "
                "sha256:ff     false\n",
         .sent = {{.method = "GET", .path = "/v1/hooks", .rawQuery = c.query}}});
  }
  // JSON shows the next cursor.
  rows.push_back({.name = "json",
                  .args = {"--output", "json", "hook", "list"},
                  .answers = {{"GET", "/v1/hooks", json(200, pageBody({hookJson("sidecar")}, "n1"))}},
                  .out = "{\n"
                         "  \"items\": [\n"
                         "    {\n"
                         "      \"domain_id\": \"00000000-0000-4000-8000-000000000001\",\n"
                         "      \"image_digest\": \"sha256:ab12\",\n"
                         "      \"image_digest_match\": true,\n"
                         "      \"name\": \"sidecar\",\n"
                         "      \"node_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\"\n"
                         "    }\n"
                         "  ],\n"
                         "  \"next_cursor\": \"n1\"\n"
                         "}\n"});
  testkit::expectRuns(rows);
}

// The second row pairs a valid domain with a bad project, so the project check is reached and
// tested on its own.
TEST(HookList, BadFilterStopsBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"hook", "list", "--domain-id", "nope"}, testkit::badUuidLine("--domain-id", "nope")},
      {{"hook", "list", "--domain-id", std::string(kHookDomain), "--project-id", "x"},
       testkit::badUuidLine("--project-id", "x")},
  });
}

// The name is matched by the client: the requests carry a cursor but no name. "Sidecar" on page
// two is passed over because case matters. Page three offers a further cursor "c3", yet three
// requests are expected, since the walk ends at the match. Digest sha256:01 in the output proves
// that the earlier of the two equal names was taken.
TEST(HookGet, WalksUnfilteredPagesUntilTheNameMatches) {
  testkit::expectRuns({
      {.name = "the third page",
       .args = {"hook", "get", "sidecar"},
       .answers = {{"GET", "/v1/hooks", json(200, pageBody({hookJson("a")}, "c1"))},
                   {"GET", "/v1/hooks", json(200, pageBody({hookJson("Sidecar"), hookJson("b")}, "c2"))},
                   // The first of two hooks of the same name, in the server's order.
                   {"GET", "/v1/hooks",
                    json(200, pageBody({hookJson("c"), hookJson("sidecar", false, "sha256:01"), hookJson("sidecar")},
                                       "c3"))}},
       .out = kHookHeader +
              "sidecar  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000001  "
              "sha256:01     false\n",
       .sent = {{.method = "GET", .path = "/v1/hooks", .rawQuery = ""},
                {.method = "GET", .path = "/v1/hooks", .rawQuery = "cursor=c1"},
                {.method = "GET", .path = "/v1/hooks", .rawQuery = "cursor=c2"}}},
  });
}

TEST(HookGet, EndsWithoutAMatch) {
  struct Case {
    const char* name;
    std::vector<testkit::Answer> pages;
    int status;
    std::string err;
  };
  // A missing or empty next cursor is a normal end and gives the "no discovered hook" error. A
  // cursor equal to the one just used would loop, so after "c1" leads to "c1" again the command
  // aborts with a different message. The 403 case is the one that exits 4 instead of 1.
  const Case cases[] = {
      {"letter case differs, last page", {json(200, pageBody({hookJson("Sidecar")}))}, 1,
       "ondrik: hook get: no discovered hook named \"sidecar\"\n"},
      {"an empty next cursor ends the walk", {json(200, R"({"items":[],"next_cursor":""})")}, 1,
       "ondrik: hook get: no discovered hook named \"sidecar\"\n"},
      {"an empty first body ends the walk", {json(200, "")}, 1,
       "ondrik: hook get: no discovered hook named \"sidecar\"\n"},
      // A list cut short, not ended: the hook may be on the pages not read.
      {"an empty body after a cursor", {json(200, pageBody({hookJson("a")}, "c1")), json(200, "")}, 1,
       testkit::parseResponseLine("hook get", testkit::jsonFault(""))},
      {"the server repeats its cursor", {json(200, pageBody({hookJson("a")}, "c1")), json(200, pageBody({}, "c1"))}, 1,
       "ondrik: hook get: aborted: server repeated cursor \"c1\"\n"},
      {"a problem on a later page",
       {json(200, pageBody({hookJson("a")}, "c1")), testkit::problem(403, R"({"title":"Forbidden","status":403})")}, 4,
       "ondrik: Forbidden\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<testkit::Route> answers;
    // The pages share one method and path, so their order in this list is what makes them the
    // first, second and later answers.
    for (const auto& p : c.pages) answers.push_back({"GET", "/v1/hooks", p});
    rows.push_back(
        {.name = c.name, .args = {"hook", "get", "sidecar"}, .answers = answers, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

// Bounds the walk when the server keeps offering pages. The result reads the same as an ordinary
// miss, with status 1 and no hint that the limit was reached.
TEST(HookGet, StopsAfterAThousandPages) {
  FakeControlPlane api;
  // The handler runs on the server's thread.
  std::atomic<int> served = 0;
  api.always("GET", "/v1/hooks", [&](const testkit::Request&) {
    // The counter is raised first, so the pages offer c1, c2, c3 and so on. A fixed cursor would
    // trip the repeated-cursor check on the second page and the limit would not be reached.
    const int n = ++served;
    return json(200, pageBody({hookJson("other")}, "c" + std::to_string(n)));
  });
  auto res = runCli(api, {"hook", "get", "sidecar"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: hook get: no discovered hook named \"sidecar\"\n");
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(served, 1000);
}

}  // namespace
}  // namespace ondrik
