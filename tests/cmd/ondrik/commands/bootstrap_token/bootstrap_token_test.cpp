// bootstrap-token issue, list, get and revoke against the fake control plane.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"

namespace ondrik {
namespace {

using testkit::json;

// Runs the bootstrap-token commands through testkit::expectRuns and pins what they print, how they
// exit and what they send. A row pairs a command line with canned answers keyed by method and
// path, and the path strings built here serve both as those keys and as the expected request
// paths. The issue tests share issueArgs, kIssued and kBanner, while the list and get tests share
// metadataJson, kTokenListHeader and listRow, so a change to a sample has to be matched in its
// expected rendering.
constexpr std::string_view kProjectId = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kTokenId = testkit::kId;
const std::string kTokensPath = "/v1/projects/" + std::string(kProjectId) + "/bootstrap-tokens";
// Built from kTokensPath at start-up, so it has to stay below it: strings in one source file are
// initialised in order of definition.
const std::string kTokenPath = kTokensPath + "/" + std::string(kTokenId);
constexpr std::string_view kCanaryToken = "kvb_node_canary-bootstrap-71aa";

// The two times use different offsets on purpose of the checks below: 13:00:00.999+01:00 is
// 12:00:00Z in the text banner, converted to UTC with the fraction dropped, while JSON output
// keeps it as received. The +00:00 of expires_at comes out as Z in both.
const std::string kIssued = fmt::format(
    R"({{"expires_at":"2026-06-19T12:05:00+00:00","issued_at":"2026-06-19T13:00:00.999+01:00","token":"{}",)"
    R"("token_id":"{}"}})",
    kCanaryToken, kTokenId);

// A complete, valid issue command line. Extra flags go at the end, where a repeated flag overrides
// the earlier one: with {"--ttl", "90s"} appended, the run sends 90 seconds and not the 300 of
// "5m". The blanks and capitals in " Node " and " Dev " are there to show which value gets
// normalised.
std::vector<std::string> issueArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"bootstrap-token", "issue", "--project", std::string(kProjectId), "--kind", " Node ",
                                "--env-prefix", " Dev ", "--ttl", "5m"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One token's metadata; `times` adds consumed_at / revoked_at members.
std::string metadataJson(std::string_view id, std::string_view times = "") {
  // The members in `times` land directly after the opening brace, so a non-empty value must end
  // with a comma or the JSON breaks. The project id also fills issued_by_user_id, and the expiry
  // lies in the past for each token made here.
  return fmt::format(
      R"({{{}"env_prefix":"prod","expires_at":"2000-01-01T00:00:00Z","id":"{}","issued_at":"2026-06-19T13:41:52+02:00",)"
      R"("issued_by_user_id":"{}","kind":"bridge","project_id":"{}"}})",
      times, id, kProjectId, kProjectId);
}

// Spells out the token and its id instead of formatting them in, so a changed kCanaryToken or
// kTokenId has to be changed here by hand too.
const std::string kBanner =
    "# WARNING: this is the only time this plaintext will be displayed\n"
    "kvb_node_canary-bootstrap-71aa\n"
    "\n"
    "token_id:   0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
    "issued_at:  2026-06-19T12:00:00Z\n"
    "expires_at: 2026-06-19T12:05:00Z\n";

// Both runs get the same 201 answer and differ in --output alone. The text run also pins the
// request body, where "5m" has become the number 300.
TEST(BootstrapTokenIssue, TextPrintsTheBannerOnceOnStandardOutputAndJsonTheRecordWithoutIt) {
  testkit::expectRuns({
      {.name = "text",
       .args = issueArgs(),
       .answers = {{"POST", kTokensPath, json(201, kIssued)}},
       .out = kBanner,
       // The environment segment goes as typed; the kind normalised.
       .sent = {{.method = "POST",
                 .path = kTokensPath,
                 .body = R"({"env_prefix":" Dev ","kind":"node","ttl_seconds":300})"}}},
      {.name = "json",
       .args = issueArgs({"--output", "json"}),
       .answers = {{"POST", kTokensPath, json(201, kIssued)}},
       .out = "{\n"
              "  \"expires_at\": \"2026-06-19T12:05:00Z\",\n"
              "  \"issued_at\": \"2026-06-19T13:00:00.999+01:00\",\n"
              "  \"token\": \"kvb_node_canary-bootstrap-71aa\",\n"
              "  \"token_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\"\n"
              "}\n"},
  });
}

// Fractions of a second are cut off, not rounded: 1h0m0.9s is 3600.9 seconds and goes out as 3600,
// and 500ms goes out as 0. The kind is given as "BRIDGE" to show it lowered to "bridge" in the
// same body.
TEST(BootstrapTokenIssue, TtlIsSentInWholeSeconds) {
  struct Case {
    std::string ttl;
    std::string seconds;
  };
  const Case cases[] = {{"90s", "90"}, {"1h0m0.9s", "3600"}, {"500ms", "0"}};
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back(
        {.name = c.ttl,
         .args = issueArgs({"--ttl", c.ttl, "--kind", "BRIDGE"}),
         .answers = {{"POST", kTokensPath, json(201, kIssued)}},
         .out = kBanner,
         .sent = {{.method = "POST",
                   .path = kTokensPath,
                   .body = R"({"env_prefix":" Dev ","kind":"bridge","ttl_seconds":)" + c.seconds + "}"}}});
  }
  testkit::expectRuns(rows);
}

// The rows have no canned answers, as each run should end before a request. The last two cases
// hold two faults each and so fix the order of the checks: a bad kind is reported before a bad
// --ttl, and a bad project before a bad kind.
TEST(BootstrapTokenIssue, LocalFaultsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> extra;
    std::string err;
  };
  const Case cases[] = {
      {{"--ttl", "0s"}, "ondrik: --ttl: must be a positive duration (e.g. 5m)\n"},
      {{"--ttl", "-5m"}, "ondrik: --ttl: must be a positive duration (e.g. 5m)\n"},
      {{"--ttl", "0s", "--kind", "agent"},
       "ondrik: --kind: \"agent\" is not a valid bootstrap token kind (want node|bridge)\n"},
      {{"--kind", "agent", "--project", "p"}, testkit::badUuidLine("--project", "p")},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) rows.push_back({.name = c.err, .args = issueArgs(c.extra), .status = 1, .err = c.err});
  // Written out without issueArgs, which would supply the very flags that have to be absent. The
  // message names all the missing flags at once, in alphabetical order.
  rows.push_back({.name = "required flags",
                  .args = {"bootstrap-token", "issue", "--project", std::string(kProjectId)},
                  .status = 1,
                  .err = "ondrik: required flag(s) \"env-prefix\", \"kind\", \"ttl\" not set\n"});
  testkit::expectRuns(rows);
}

// A 200 is a failure here because issue expects 201, yet its body still holds a usable-looking
// token. The error therefore reports the status and withholds the body, unlike the bridge
// commands, which quote it.
TEST(BootstrapTokenIssue, FailuresNeverQuoteThePlaintext) {
  testkit::expectRuns({
      {.name = "200",
       .args = issueArgs(),
       .answers = {{"POST", kTokensPath, json(200, kIssued)}},
       .status = 1,
       .err = "ondrik: HTTP 200: response body withheld (it may carry a secret)\n"},
  });
}

// Column widths follow the widest cell plus two blanks, so this header fits rows with 36-character
// ids, "prod" and "bridge". Other sample values would need other padding.
const std::string kTokenListHeader = "ID                                    PROJECT                               ENV   KIND    "
                                "ISSUED_AT             EXPIRES_AT            STATE\n";

// Mirrors the fixed values in metadataJson: 13:41:52+02:00 appears as 11:41:52Z. STATE is the last
// column and gets no padding.
std::string listRow(std::string_view id, std::string_view state) {
  return fmt::format("{}  11111111-2222-4333-8444-555555555555  prod  bridge  2026-06-19T11:41:52Z  "
                     "2000-01-01T00:00:00Z  {}\n",
                     id, state);
}

// Consumed wins when both times are set, as the first token shows; revoked comes next, and a token
// with neither is live.
TEST(BootstrapTokenList, TheStateComesFromTheTwoTimesAlone) {
  // Left without its closing brace, so that each tail in the loop below can finish the object,
  // either plainly or with a next_cursor first.
  const std::string page = "{\"items\":[" +
                           metadataJson("00000000-0000-4000-8000-000000000001",
                                        R"("consumed_at":"2026-06-19T12:00:00Z","revoked_at":"2026-06-19T12:01:00Z",)") +
                           "," +
                           metadataJson("00000000-0000-4000-8000-000000000002", R"("revoked_at":"2026-06-19T12:01:00Z",)") +
                           "," + metadataJson("00000000-0000-4000-8000-000000000003") + "]";
  std::vector<testkit::RunCase> rows;
  // The cursor never shows in text.
  for (const std::string tail : {"}", ",\"next_cursor\":\"c2\"}"}) {
    rows.push_back({.name = tail,
                    .args = {"bootstrap-token", "list", "--project", std::string(kProjectId)},
                    .answers = {{"GET", kTokensPath, json(200, page + tail)}},
                    // Expired yet neither consumed nor revoked: still live.
                    .out = kTokenListHeader + listRow("00000000-0000-4000-8000-000000000001", "consumed") +
                           listRow("00000000-0000-4000-8000-000000000002", "revoked") +
                           listRow("00000000-0000-4000-8000-000000000003", "live")});
  }
  testkit::expectRuns(rows);
}

// An empty page is printed as an empty array and keeps its cursor, so a script can go on to the
// next page.
TEST(BootstrapTokenList, JsonCarriesTheCursor) {
  testkit::expectRuns({
      {.name = "json",
       .args = {"bootstrap-token", "list", "--project", std::string(kProjectId), "--output", "json"},
       .answers = {{"GET", kTokensPath, json(200, R"({"items":[],"next_cursor":"c2"})")}},
       .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n",
       .sent = {{.method = "GET", .path = kTokensPath}}},
  });
}

// The get row passes the token id in upper case without dashes, and the answer is registered under
// the canonical path, so the run succeeds only if the id was rewritten first. With two bad ids the
// project is the one reported. For revoke, 204 is the success status: a 200 ends with status 1 and
// prints the problem's title and code.
TEST(BootstrapTokenGetAndRevoke, LocalFaultsAndStatuses) {
  const std::string project(kProjectId);
  const std::string token(kTokenId);
  testkit::expectRuns({
      {.name = "get: prints the row",
       .args = {"bootstrap-token", "get", "--project", project, "--token-id", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"},
       .answers = {{"GET", kTokenPath, json(200, metadataJson(kTokenId, R"("consumed_at":"2026-06-19T12:00:00Z",)"))}},
       .out = kTokenListHeader + listRow(kTokenId, "consumed")},
      {.name = "get: the project first",
       .args = {"bootstrap-token", "get", "--project", "p", "--token-id", "t"},
       .status = 1,
       .err = testkit::badUuidLine("--project", "p")},
      {.name = "revoke: then the token",
       .args = {"bootstrap-token", "revoke", "--project", project, "--token-id", "t"},
       .status = 1,
       .err = testkit::badUuidLine("--token-id", "t")},
      {.name = "revoke: silent on 204",
       .args = {"bootstrap-token", "revoke", "--project", project, "--token-id", token},
       .answers = {{"DELETE", kTokenPath, testkit::empty(204)}},
       .sent = {{.method = "DELETE", .path = kTokenPath}}},
      {.name = "revoke: 200 is a problem",
       .args = {"bootstrap-token", "revoke", "--project", project, "--token-id", token},
       .answers = {{"DELETE", kTokenPath, testkit::problem(200, R"({"title":"Gone already","code":"token_revoked"})")}},
       .status = 1,
       .err = "ondrik: Gone already (token_revoked)\n",
       .sent = {{.method = "DELETE", .path = kTokenPath}}},
  });
}

}  // namespace
}  // namespace ondrik
