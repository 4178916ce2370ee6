// audit entries list/get, verify and erase-identity against the fake
// control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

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
using testkit::runCli;

// Also used as the identity in the erase-identity tests, where any well-formed UUID will do.
constexpr const char* kAuditDomain = testkit::kId;
const std::string kDomainAudit = std::string("/v1/domains/") + kAuditDomain + "/audit";
const std::string kPlatformAudit = "/v1/platform/audit";

// Builds an entry whose hashes link up with its neighbour's: entry 42 has entry_hash h42 and
// prev_hash h41, and entry 41 would have h41. Doubled braces are fmt's escape for a literal brace;
// {0} is the sequence number, {1} the Domain and {2} the number before.
std::string entryJson(int seq) {
  return fmt::format(
      R"({{"correlation_id":"corr-{0}","decision":{{"caveat_context":null,"result":"granted"}},)"
      R"("domain_id":"{1}","entry_hash":"h{0}","object":{{"id":"res-{0}","type":"resource"}},)"
      R"("occurred_at":"2026-06-19T13:41:52.5+02:00","prev_hash":"h{2}","reason":"granted","relation":"viewer",)"
      R"("request_context":{{}},"seq":{0},"subject":{{"pseudonym":"p-1"}}}})",
      seq, kAuditDomain, seq - 1);
}

// An empty next leaves the next_cursor member out altogether, which marks the last page.
// pageJson({1, 2}, "n") gives the two entries followed by "next_cursor":"n".
std::string pageJson(const std::vector<int>& seqs, std::string_view next = "") {
  std::vector<std::string> entries;
  for (int s : seqs) entries.push_back(entryJson(s));
  // The tail brings its own leading comma, so the format below stays valid JSON with or without a
  // cursor.
  std::string tail = next.empty() ? "" : fmt::format(R"(,"next_cursor":"{}")", next);
  return fmt::format(R"({{"entries":[{}]{}}})", fmt::join(entries, ","), tail);
}

const std::string kListHeader = "SEQ  OCCURRED_AT           REASON   RELATION  OBJECT_TYPE  OBJECT_ID  CORRELATION_ID\n";
// The padding is written out for a one-digit sequence number: SEQ takes 3 + 2 characters, so one
// digit needs four spaces after it. A seq of 10 or more would shift the later columns. The time is
// entryJson's 13:41:52.5+02:00 in UTC without its fraction.
std::string listRow(int seq) {
  return fmt::format("{0}    2026-06-19T11:41:52Z  granted  viewer    resource     res-{0}      corr-{0}\n", seq);
}

TEST(AuditEntriesList, ReadsTheSelectedChain) {
  // Turns one way of choosing the chain into a full run. The answer and the table are the same for
  // every row, so a row can differ only in its flags and in the path that must be asked.
  const auto listed = [](testkit::RowName name, std::vector<std::string> flags, std::string path) {
    std::vector<std::string> args{"audit", "entries", "list"};
    args.insert(args.end(), flags.begin(), flags.end());
    // The page carries the cursor "n", yet only one request is listed as sent: without --all the
    // cursor is not followed.
    return testkit::RunCase{.name = name,
                            .args = std::move(args),
                            .answers = {{"GET", path, json(200, pageJson({1, 2}, "n"))}},
                            .out = kListHeader + listRow(1) + listRow(2),
                            // The row filters are never sent.
                            .sent = {{.method = "GET", .path = path, .rawQuery = ""}}};
  };
  // The first row types the Domain in upper case while the expected path is built from
  // kAuditDomain. The second shows that --platform=false next to --domain counts as not choosing
  // the platform, so the two do not clash.
  testkit::expectRuns({
      listed("a Domain's chain", {"--domain", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"}, kDomainAudit + "/entries"),
      listed("--platform written out as false", {"--domain", kAuditDomain, "--platform=false"},
             kDomainAudit + "/entries"),
      listed("the platform chain", {"--platform"}, kPlatformAudit + "/entries"),
  });
}

TEST(AuditEntriesList, AllGathersEveryPage) {
  FakeControlPlane api;
  api.on("GET", kPlatformAudit + "/entries", json(200, pageJson({1}, "c1")));
  // Same route as the line above, so the two pages have to be answered in the order they were
  // registered. The empty cursor here is what ends the loop.
  api.on("GET", kPlatformAudit + "/entries", json(200, pageJson({2}, "")));
  auto res = runCli(api, {"audit", "entries", "list", "--platform", "--all", "--output", "json"});
  EXPECT_EQ(res.status, 0) << res.err;
  // Entry 2 is only on the second page, so finding it proves that the cursor c1 was followed.
  EXPECT_NE(res.out.find("\"seq\": 2"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("next_cursor"), std::string::npos) << res.out;
}

TEST(AuditChain, SelectionFaultsBeforeAnyRequest) {
  // In these rows exit status 2 means the command's own check found no chain or two, and 1 means a
  // malformed value or a refusal by the parser's flag groups. An empty --domain still counts as a
  // choice: it fails as a bad UUID with status 1, not as a missing chain.
  testkit::expectLocalFaults({
      {{"audit", "entries", "list", "--domain", kAuditDomain, "--platform"}, 2,
       "ondrik: audit entries list: --domain and --platform are mutually exclusive; supply exactly one\n"},
      {{"audit", "entries", "get", "--seq", "1"}, 2, "ondrik: audit entries get: one of --domain or --platform is required\n"},
      {{"audit", "verify", "--platform=false"}, 2, "ondrik: audit verify: one of --domain or --platform is required\n"},
      {{"audit", "verify", "--domain", ""}, 1, testkit::badUuidLine("--domain", "")},
      // The chain comes before the sequence number, the sequence after the Domain.
      {{"audit", "entries", "get", "--seq", "0", "--domain", "x", "--platform"}, 2,
       "ondrik: audit entries get: --domain and --platform are mutually exclusive; supply exactly one\n"},
      {{"audit", "entries", "get", "--seq", "0", "--domain", "x"}, 1, testkit::badUuidLine("--domain", "x")},
      {{"audit", "entries", "get", "--seq", "0", "--platform"}, 1, "ondrik: --seq: must be >= 1 (got 0)\n"},
      {{"audit", "entries", "get", "--seq", "-3", "--domain", kAuditDomain}, 1, "ondrik: --seq: must be >= 1 (got -3)\n"},
      // erase-identity leaves the chain to the parser's groups.
      {{"audit", "erase-identity", "--domain", kAuditDomain, "--platform", "--identity", kAuditDomain, "--confirm"}, 1,
       "ondrik: if any flags in the group [domain platform] are set none of the others can be; [domain platform] "
       "were all set\n"},
      {{"audit", "erase-identity", "--identity", kAuditDomain, "--confirm"}, 1,
       "ondrik: at least one of the flags in the group [domain platform] is required\n"},
      {{"audit", "erase-identity", "--platform=false", "--identity", kAuditDomain, "--confirm"}, 2,
       "ondrik: audit erase-identity: one of --domain or --platform is required\n"},
  });
}

TEST(AuditEntriesGet, PrintsTheProofRow) {
  FakeControlPlane api;
  // The last column is the decoded length of canonical_bytes, not the length of its text: eight
  // base64 characters with one padding sign hold 8 / 4 * 3 - 1 = 5 bytes.
  api.on("GET", kPlatformAudit + "/entries/42",
         json(200, R"({"entry":)" + entryJson(42) +
                       R"(,"proof":{"canonical_bytes":"AAECAwQ=","entry_hash":"h42","prev_hash":"h41"}})"));
  auto res = runCli(api, {"audit", "entries", "get", "--platform", "--seq", "42"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "SEQ  ENTRY_HASH  PREV_HASH  CANONICAL_BYTES_LEN\n"
            "42   h42         h41        5\n");
}

// The first column is "valid=true", 10 characters, plus two spaces, so VALID is followed by seven
// spaces.
const std::string kVerifyHeader = "VALID       SEGMENT_FROM  SEGMENT_TO  DIVERGENT_SEQ  EXPECTED_HASH  OBSERVED_HASH\n";

// "valid=false" is one character wider than "valid=true".
const std::string kDivergedHeader =
    "VALID        SEGMENT_FROM  SEGMENT_TO  DIVERGENT_SEQ  EXPECTED_HASH  OBSERVED_HASH\n";

TEST(AuditVerify, CleanAndDivergedChains) {
  const std::string verifyPath = kDomainAudit + "/verify";
  // body is the request the command must send and answer is what the server replies. The reply is
  // HTTP 200 even for a diverged chain, so the exit status has to come from its "ok" member.
  const auto verified = [&verifyPath](testkit::RowName name, std::vector<std::string> flags, std::string body,
                                      std::string answer, int status, std::string out, std::string err) {
    std::vector<std::string> args{"audit", "verify", "--domain", kAuditDomain};
    args.insert(args.end(), flags.begin(), flags.end());
    return testkit::RunCase{.name = name,
                            .args = std::move(args),
                            .answers = {{"POST", verifyPath, json(200, std::move(answer))}},
                            .status = status,
                            .out = std::move(out),
                            .err = std::move(err),
                            .sent = {{.method = "POST", .path = verifyPath, .body = std::move(body)}}};
  };
  // A range flag that was not given is left out of the body, so no range sends {}, while
  // --from-seq 0 is sent as 0: what counts is whether the flag was set, not whether its value is
  // zero. A missing divergent_seq prints as <unknown>, but missing hashes print as blank, padded
  // cells. Divergence gives status 1 and a line on stderr, with the table still on stdout.
  testkit::expectRuns({
      verified("clean, no range", {}, "{}", R"({"ok":true,"segment_from":1,"segment_to":90})", 0,
               kVerifyHeader + "valid=true  1             90          <unknown>                     \n", ""),
      verified("diverged", {"--from-seq", "10", "--to-seq", "20"}, R"({"from_seq":10,"to_seq":20})",
               R"({"divergent_seq":17,"expected_hash":"aa","observed_hash":"bb","ok":false,"segment_from":10,)"
               R"("segment_to":20})",
               1, kDivergedHeader + "valid=false  10            20          17             aa             bb\n",
               "ondrik: audit chain divergence at seq 17 (segment 10..20)\n"),
      verified("diverged without a sequence number", {"--from-seq", "0"}, R"({"from_seq":0})",
               R"({"ok":false,"segment_from":0,"segment_to":5})", 1,
               kDivergedHeader + "valid=false  0             5           <unknown>                     \n",
               "ondrik: audit chain divergence at seq <unknown> (segment 0..5)\n"),
      // The JSON comes before the divergence line.
      {.name = "platform chain in json",
       .args = {"--output", "json", "audit", "verify", "--platform"},
       .answers = {{"POST", kPlatformAudit + "/verify", json(200, R"({"ok":false,"segment_from":1,"segment_to":2})")}},
       .status = 1,
       .out = "{\n  \"ok\": false,\n  \"segment_from\": 1,\n  \"segment_to\": 2\n}\n",
       .err = "ondrik: audit chain divergence at seq <unknown> (segment 1..2)\n"},
  });
}

TEST(AuditEraseIdentity, RefusedWithoutConfirmEvenWithYes) {
  // The global --yes does not stand in for --confirm. The 2 after the list is the exit status
  // shared by both rows.
  testkit::expectLocalFaults({
      {{"--yes", "audit", "erase-identity", "--platform", "--identity", kAuditDomain},
       "ondrik: audit erase-identity: --confirm required for irreversible operation\n"},
      // --confirm comes before either identifier.
      {{"audit", "erase-identity", "--domain", "x", "--identity", "y"},
       "ondrik: audit erase-identity: --confirm required for irreversible operation\n"},
  }, 2);
}

// Every way of naming the chain, with and without --confirm: the parser's
// flag groups let exactly one of --domain and --platform through, whatever
// their values; a --platform written false then selects no chain.
TEST(AuditEraseIdentity, EachChainSelectionMeetsItsOneCheck) {
  const std::string erased = R"({"erased_at":"2026-06-21T11:00:00Z","subject_pseudonym":"anon-7f"})";
  const std::string body = fmt::format(R"({{"identity_id":"{}"}})", kAuditDomain);
  // The texts none and both come from the parser and go with status 1; noChain and unconfirmed
  // come from the command itself and go with status 2.
  const std::string none = "ondrik: at least one of the flags in the group [domain platform] is required\n";
  const std::string both =
      "ondrik: if any flags in the group [domain platform] are set none of the others can be; [domain platform] "
      "were all set\n";
  const std::string noChain = "ondrik: audit erase-identity: one of --domain or --platform is required\n";
  const std::string unconfirmed = "ondrik: audit erase-identity: --confirm required for irreversible operation\n";
  struct Row {
    const char* name;
    std::vector<std::string> chain;
    bool confirm;
    int status;
    std::string err;  // empty: the erasure is sent
    // Read only when err is empty, so the refused rows leave it out.
    std::string path = {};
  };
  // Read together, the rows fix the order of the checks: the parser's groups, then a chain really
  // chosen, then --confirm, then the UUID. For example --platform=false without --confirm reports
  // the missing chain, not the missing confirmation. --domain= satisfies the groups, is first
  // refused for lack of --confirm with status 2, and only when confirmed fails as a bad UUID with
  // status 1.
  const Row rows[] = {
      {"neither", {}, false, 1, none},
      {"neither, confirmed", {}, true, 1, none},
      {"the platform", {"--platform"}, false, 2, unconfirmed},
      {"the platform, confirmed", {"--platform"}, true, 0, "", kPlatformAudit + "/erase-identity"},
      {"--platform written false", {"--platform=false"}, false, 2, noChain},
      {"--platform written false, confirmed", {"--platform=false"}, true, 2, noChain},
      {"a Domain", {"--domain", kAuditDomain}, false, 2, unconfirmed},
      {"a Domain, confirmed", {"--domain", kAuditDomain}, true, 0, "", kDomainAudit + "/erase-identity"},
      {"a Domain and the platform", {"--domain", kAuditDomain, "--platform"}, true, 1, both},
      {"a Domain and --platform written false", {"--domain", kAuditDomain, "--platform=false"}, true, 1, both},
      {"an empty Domain", {"--domain="}, false, 2, unconfirmed},
      {"an empty Domain, confirmed", {"--domain="}, true, 1, testkit::badUuidLine("--domain", "")},
      {"an empty Domain and the platform", {"--domain=", "--platform"}, false, 1, both},
      {"an empty Domain and --platform written false", {"--domain=", "--platform=false"}, false, 1, both},
  };
  std::vector<testkit::RunCase> cases;
  for (const Row& row : rows) {
    // Starts as a refused run with nothing on stdout; the branch below adds the answer, the table
    // and the expected request for the rows that get through.
    testkit::RunCase c{.name = row.name,
                       .args = {"audit", "erase-identity", "--identity", kAuditDomain},
                       .status = row.status,
                       .err = row.err};
    if (row.err.empty()) {
      c.answers = {{"POST", row.path, json(202, erased)}};
      c.out = "SUBJECT_PSEUDONYM  ERASED_AT\nanon-7f            2026-06-21T11:00:00Z\n";
      c.sent = {{.method = "POST", .path = row.path, .body = body}};
    }
    // The chain flags go after --identity and --confirm goes last, so the rows differ only in the
    // flags under test.
    c.args.insert(c.args.end(), row.chain.begin(), row.chain.end());
    if (row.confirm) c.args.push_back("--confirm");
    cases.push_back(std::move(c));
  }
  // The identity is the parser's first check.
  cases.push_back({.name = "no identity",
                   .args = {"audit", "erase-identity", "--domain", kAuditDomain, "--platform", "--confirm"},
                   .status = 1,
                   .err = "ondrik: required flag(s) \"identity\" not set\n"});
  testkit::expectRuns(cases);
}

TEST(AuditEraseIdentity, SendsTheIdentityAndAcceptsOnly202) {
  const std::string path = kDomainAudit + "/erase-identity";
  // The offset and the fraction exercise the time column: 11:00:00.25+02:00 is printed as
  // 09:00:00Z.
  const std::string erased = R"({"erased_at":"2026-06-21T11:00:00.25+02:00","subject_pseudonym":"anon-7f"})";
  // The identity is typed in braces and with an upper-case AB; the body below must hold the plain
  // lower-case form.
  const std::vector<std::string> args = {"audit", "erase-identity", "--domain", kAuditDomain, "--identity",
                                         "{00000000-0000-4000-8000-0000000000AB}", "--confirm"};
  // Shared by the first two runs: the request is the same and only the status of the answer
  // differs, so it is the answer alone that turns the second run into a failure.
  const std::vector<testkit::Sent> sent = {
      {.method = "POST", .path = path, .body = R"({"identity_id":"00000000-0000-4000-8000-0000000000ab"})"}};
  // Even with a well-formed erasure in the body, a 200 is reported as an error that quotes the
  // body whole, and no table is printed.
  testkit::expectRuns({
      {.name = "202",
       .args = args,
       .answers = {{"POST", path, json(202, erased)}},
       .out = "SUBJECT_PSEUDONYM  ERASED_AT\nanon-7f            2026-06-21T09:00:00Z\n",
       .sent = sent},
      {.name = "200 is no success",
       .args = args,
       .answers = {{"POST", path, json(200, erased)}},
       .status = 1,
       .err = "ondrik: HTTP 200: " + erased + "\n",
       .sent = sent},
      // A bad identity is a plain error, and nothing is sent.
      {.name = "bad identity",
       .args = {"audit", "erase-identity", "--platform", "--identity", "nope", "--confirm"},
       .status = 1,
       .err = testkit::badUuidLine("--identity", "nope")},
  });
}

}  // namespace
}  // namespace ondrik
