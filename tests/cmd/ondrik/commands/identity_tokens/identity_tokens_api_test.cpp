// identity-tokens issue, rotate, list and delete: the requests, the one-time
// banner and where the plaintext may show.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/cmd/ondrik/commands/identity_tokens/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using tokentest::issueJson;
using tokentest::kCanaryToken;
using tokentest::kTokenId;
using tokentest::kTokenPath;
using tokentest::kUserRef;
using tokentest::rotateJson;

// Runs the token commands against a fake control plane and compares the exit status, both output
// streams and the requests sent. The issue cases go through issueArgs and issued into rows for
// expectRuns, while rotate calls runCli itself so that it can also look at the request's headers.
// The canned answers come from issueJson and rotateJson, and the expected texts repeat their
// values, so the two must change together. The default prefix is typed as " PROD " with spaces and
// capitals, and the request body must carry it as "prod".
std::vector<std::string> issueArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"identity-tokens", "issue", "--identity-ref", std::string(kUserRef),
                                "--env-prefix", " PROD "};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Every value here comes from issueJson, not from the flags, so a case that asks for "dev" still
// prints "prod". The time is the answer's 14:00:00.75+02:00 turned into UTC with the fraction
// dropped, which gives 12:00:00Z.
const std::string kIssueBanner =
    "# WARNING: this is the only time this plaintext will be displayed\n"
    "kvn_prod_canary-plaintext-93c1\n"
    "\n"
    "id:          0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
    "env_prefix:  prod\n"
    "expires_at:  2026-07-01T12:00:00Z\n";

// The issue answer with `args`, the banner in text, and the body sent when given.
testkit::RunCase issued(testkit::RowName name, std::vector<std::string> args, std::string out,
                        std::optional<std::string> body = std::nullopt) {
  // The answer is always a 201 with the same record, so rows built here differ only in arguments,
  // expected output and expected body.
  testkit::RunCase c{.name = std::move(name),
                     .args = std::move(args),
                     .answers = {{"POST", "/v1/auth/tokens", json(201, issueJson())}},
                     .out = std::move(out)};
  // Only a row that passes a body states which request it expects; the others leave `sent` at its
  // default and check the output alone.
  if (body) c.sent = {{.method = "POST", .path = "/v1/auth/tokens", .body = std::move(body)}};
  return c;
}

// Text reformats the expiry to UTC seconds, while JSON and YAML keep the server's own string,
// offset and fraction included. Both structured forms still carry the plaintext as a field but
// without the warning line. YAML keys lose their underscores, so env_prefix becomes envprefix.
TEST(IdentityTokensIssue, TheBannerOnceInTextAndTheRecordWithoutItInJsonAndYaml) {
  testkit::expectRuns({
      issued("text prints the banner once on standard output", issueArgs(), kIssueBanner,
             R"({"env_prefix":"prod","identity_ref":"user:11111111-2222-4333-8444-555555555555"})"),
      issued("json", issueArgs({"--output", "json"}),
             "{\n"
             "  \"env_prefix\": \"prod\",\n"
             "  \"expires_at\": \"2026-07-01T14:00:00.75+02:00\",\n"
             "  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
             "  \"plaintext\": \"kvn_prod_canary-plaintext-93c1\"\n"
             "}\n"),
      issued("yaml", issueArgs({"--output", "yaml"}),
             "envprefix: prod\n"
             "expiresat: 2026-07-01T14:00:00.75+02:00\n"
             "id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
             "plaintext: kvn_prod_canary-plaintext-93c1\n"),
  });
}

// The duration is cut to whole seconds, not rounded: 90m gives 5400 and 1.5s gives 1. Whether the
// key is sent depends on the duration before the cut, which is why 500ms goes out as 0 while 0s
// and -1h leave the key out.
TEST(IdentityTokensIssue, TtlGoesOutInWholeSecondsOnlyWhenPositive) {
  struct Case {
    std::vector<std::string> flags;
    std::string ttl;  // the body's tail
  };
  const Case cases[] = {
      {{}, ""},
      {{"--ttl", "90m"}, R"(,"ttl_seconds":5400)"},
      {{"--ttl", "1.5s"}, R"(,"ttl_seconds":1)"},
      // Positive, so sent, and cut to nothing.
      {{"--ttl", "500ms"}, R"(,"ttl_seconds":0)"},
      {{"--ttl", "0s"}, ""},
      {{"--ttl", "-1h"}, ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The row is named after the last flag value; the empty case needs its own name because back()
    // on an empty vector is undefined. The ttl text can simply be appended because ttl_seconds is
    // the last key of the body.
    rows.push_back(
        issued(c.flags.empty() ? "no ttl" : c.flags.back(), issueArgs(c.flags), kIssueBanner,
               R"({"env_prefix":"prod","identity_ref":"user:11111111-2222-4333-8444-555555555555")" + c.ttl + "}"));
  }
  testkit::expectRuns(rows);
}

// The reference is checked but not rewritten: the capital A and the braces must reach the body
// unchanged. Compare delete, where the braces around --id do not reach the path.
TEST(IdentityTokensIssue, TheIdentityReferenceIsSentAsTyped) {
  std::vector<testkit::RunCase> rows;
  for (const std::string ref : {"user:11111111-2222-4333-8444-55555555555A", "service:{11111111-2222-4333-8444-555555555555}"}) {
    // The body says "dev" while the expected banner still says "prod", since the fake answers with
    // a fixed record.
    rows.push_back(issued(ref, {"identity-tokens", "issue", "--identity-ref", ref, "--env-prefix", "dev"}, kIssueBanner,
                          R"({"env_prefix":"dev","identity_ref":")" + ref + R"("})"));
  }
  testkit::expectRuns(rows);
}

// The checks run in a fixed order: the reference is set, has the right form, has a known prefix,
// has a valid UUID, and only then is the environment looked at. The row with both "user:nope" and
// "production" pins this, because only the UUID is reported. The prefix is case-sensitive, so
// "User" is refused.
TEST(IdentityTokensIssue, LocalFaultsComeBeforeAnyRequest) {
  struct Case {
    std::string ref;
    std::string env;
    std::string err;
  };
  const Case cases[] = {
      {"", "dev", "ondrik: --identity-ref: must be set\n"},
      {"user", "dev", "ondrik: --identity-ref: \"user\" must be of the form user:<uuid> or service:<uuid>\n"},
      {":11111111-2222-4333-8444-555555555555", "dev",
       "ondrik: --identity-ref: \":11111111-2222-4333-8444-555555555555\" must be of the form user:<uuid> or "
       "service:<uuid>\n"},
      {"User:11111111-2222-4333-8444-555555555555", "dev",
       "ondrik: --identity-ref: prefix \"User\" must be 'user' or 'service'\n"},
      {"user:nope", "dev", testkit::badUuidLine("--identity-ref", "nope")},
      {"user:nope", "production", testkit::badUuidLine("--identity-ref", "nope")},
      {std::string(kUserRef), "production",
       "ondrik: --env-prefix: \"production\" is not a valid environment (want dev|prod|stage)\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // These rows define no answers, as the command has to stop with status 1 before it sends
    // anything.
    rows.push_back({.name = c.ref + " / " + c.env,
                    .args = {"identity-tokens", "issue", "--identity-ref", c.ref, "--env-prefix", c.env},
                    .status = 1,
                    .err = c.err});
  }
  testkit::expectRuns(rows);
}

// The plaintext shows once, in the banner; no failure quotes it.
TEST(IdentityTokensIssue, FailuresNeverQuoteThePlaintext) {
  // Issue accepts only 201. A 200 with a complete record is still a failure, and since that body
  // holds the plaintext the message must withhold it. A 403 problem document ends with status 4
  // and prints its title and detail.
  testkit::expectRuns({
      {.name = "issued under 200",
       .args = issueArgs(),
       .answers = {{"POST", "/v1/auth/tokens", json(200, issueJson())}},
       .status = 1,
       .err = "ondrik: HTTP 200: response body withheld (it may carry a secret)\n"},
      {.name = "problem",
       .args = issueArgs(),
       .answers = {{"POST", "/v1/auth/tokens",
                    testkit::problem(403, R"({"title":"Forbidden","detail":"not your identity"})")}},
       .status = 4,
       .err = "ondrik: Forbidden: not your identity\n"},
  });
}

// Rotate succeeds on 200, unlike issue, which needs 201. In text the deadline 09:30:00-01:00
// becomes 10:30:00Z, and the longer rotation_deadline label widens the gap after the other labels;
// JSON keeps the offset as sent.
TEST(IdentityTokensRotate, BannerInTextAndTheRecordInJson) {
  struct Case {
    std::string format;
    std::string out;
  };
  const Case cases[] = {
      {"text",
       "# WARNING: this is the only time this plaintext will be displayed\n"
       "kvn_prod_canary-plaintext-93c1\n"
       "\n"
       "id:                 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
       "env_prefix:         dev\n"
       "expires_at:         2026-08-01T00:00:00Z\n"
       "rotation_deadline:  2026-07-02T10:30:00Z\n"},
      {"json",
       "{\n"
       "  \"env_prefix\": \"dev\",\n"
       "  \"expires_at\": \"2026-08-01T00:00:00Z\",\n"
       "  \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
       "  \"plaintext\": \"kvn_prod_canary-plaintext-93c1\",\n"
       "  \"rotation_deadline\": \"2026-07-02T09:30:00-01:00\"\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kTokenPath + "/rotate", json(200, rotateJson()));
    auto res = runCli(api, {"identity-tokens", "rotate", "--output", c.format, "--id", std::string(kTokenId)});
    EXPECT_EQ(res.status, 0) << c.format << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.format;
    EXPECT_EQ(res.err, "") << c.format;
    auto reqs = api.requests("POST", kTokenPath + "/rotate");
    // This must be an ASSERT, because the next lines index reqs[0] and would read past the end if
    // nothing was sent.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, "");
    // A rotate request has no body, so it must not announce a content type either.
    EXPECT_FALSE(reqs[0].hasHeader("Content-Type"));
  }
}

// A 201 is the wrong status here, even with a well-formed record, and the body is withheld because
// it contains the new plaintext.
TEST(IdentityTokensRotate, FailuresNeverQuoteThePlaintext) {
  FakeControlPlane api;
  api.on("POST", kTokenPath + "/rotate", json(201, rotateJson()));
  auto res = runCli(api, {"identity-tokens", "rotate", "--id", std::string(kTokenId)});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "ondrik: HTTP 201: response body withheld (it may carry a secret)\n");
}

TEST(IdentityTokensList, WrapsTheBareArrayAsItems) {
  // Each record lacks one optional time, and the table shows "-" for it. Times are shown in UTC
  // and cut to seconds, so 10:00:00+02:00 becomes 08:00:00Z and 03:04:05.9Z stays at :05. The
  // unknown key in the second record must not disturb the output.
  const std::string page =
      R"([{"created_at":"2026-06-01T10:00:00+02:00","env_prefix":"prod","expires_at":"2026-09-01T00:00:00Z",)"
      R"("id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","last_used_at":"2026-06-02T03:04:05.9Z"},)"
      R"({"created_at":"2026-06-01T00:00:00Z","env_prefix":"dev","expires_at":"2026-09-01T00:00:00Z",)"
      R"("id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6c","rotated_at":"2026-06-03T00:00:00Z","unknown":1}])";
  struct Case {
    std::string body;
    std::string format;
    std::string out;
  };
  // An empty list is not an error: text still prints the header, with columns shrunk to their
  // titles, and JSON and YAML print an empty items list.
  const Case cases[] = {
      {page, "text",
       "ID                                    ENV   CREATED_AT            EXPIRES_AT            LAST_USED_AT          "
       "ROTATED_AT\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  prod  2026-06-01T08:00:00Z  2026-09-01T00:00:00Z  2026-06-02T03:04:05Z  "
       "-\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6c  dev   2026-06-01T00:00:00Z  2026-09-01T00:00:00Z  -                     "
       "2026-06-03T00:00:00Z\n"},
      {"[]", "text", "ID  ENV  CREATED_AT  EXPIRES_AT  LAST_USED_AT  ROTATED_AT\n"},
      {"[]", "json", "{\n  \"items\": []\n}\n"},
      {"[]", "yaml", "items: []\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The list request is expected to have an empty query, whatever the output format.
    rows.push_back({.name = c.format + (c.body == "[]" ? " of an empty list" : ""),
                    .args = {"identity-tokens", "list", "--output", c.format},
                    .answers = {{"GET", "/v1/auth/tokens", json(200, c.body)}},
                    .out = c.out,
                    .sent = {{.method = "GET", .path = "/v1/auth/tokens", .rawQuery = ""}}});
  }
  testkit::expectRuns(rows);
}

// A 204 prints nothing and exits with 0. A 200 fails, and its body is quoted in the message,
// unlike the answers of issue and rotate, which are withheld.
TEST(IdentityTokensDelete, OnlyA204IsSuccess) {
  // The id is typed in braces while the route uses the plain form, so the request only matches if
  // the command normalises the id first.
  const std::vector<std::string> args{"identity-tokens", "delete", "--id", "{" + std::string(kTokenId) + "}"};
  testkit::expectRuns({
      {.name = "204", .args = args, .answers = {{"DELETE", kTokenPath, testkit::empty(204)}}},
      {.name = "200",
       .args = args,
       .answers = {{"DELETE", kTokenPath, json(200, "{}")}},
       .status = 1,
       .err = "ondrik: HTTP 200: {}\n"},
      {.name = "a malformed id",
       .args = {"identity-tokens", "delete", "--id", "x"},
       .status = 1,
       .err = testkit::badUuidLine("--id", "x")},
  });
}

}  // namespace
}  // namespace ondrik
