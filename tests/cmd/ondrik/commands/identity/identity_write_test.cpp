// identity invite and identity revoke-invitation against the fake control
// plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/identity/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using identitytest::invitationJson;
using identitytest::kDomain;
using identitytest::kInvitation;
using identitytest::kInvitationsPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Exercises the two verbs that change invitations: invite posts a subject to the domain, and
// revoke-invitation deletes one by id. The invite tests separate what is checked locally, what
// goes into the request body and what is printed from the 201 answer. The revoke tests cover
// argument checks and the accepted status. Where several inputs are bad, the order of the reported
// faults matters, because the address check exits 2 and the id checks exit 1. The row below ends
// in two blanks: they separate the last filled column from an INVITE_URL cell that is empty.
const std::string kInvitationRow =
    "ID                                    EXTERNAL_SUBJECT_PSEUDONYM  EXPIRES_AT            INVITE_URL\n"
    "11111111-2222-4333-8444-555555555555  ps-jane                     2026-06-26T11:41:52Z  \n";

// Expected on standard error, so standard output holds the record alone and can still be piped or
// parsed.
const std::string kRevealWarning =
    "warning: --reveal-secrets in effect; output may carry sensitive content (audit-logged)\n";

// The email is passed as one argument without trimming or quoting, so odd spellings reach the
// command unchanged.
std::vector<std::string> inviteArgs(const std::string& email, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"identity", "invite", "--domain", std::string(kDomain), "--email", email};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The address is parsed to accept or refuse it, but the original text is what gets sent, including
// display name, quotes and outer blanks. The lifetime key is absent unless the flag was given.
TEST(IdentityInvite, SendsTheSubjectAsTypedAndTheLifetimeOnlyWhenGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // Zero differs from "not given" and is sent as 0. Negative values are passed on too, with no
  // local range check, and 4294967296 is one more than an unsigned 32-bit integer can hold, so the
  // value must be kept in a wider type.
  const Case cases[] = {
      {"bare address", inviteArgs("jane@example.com"), R"({"external_subject":"jane@example.com"})"},
      // JSON bodies escape the angle brackets as \u003c and \u003e.
      {"display name sent whole", inviteArgs("Jane Doe <jane@example.com>"),
       R"({"external_subject":"Jane Doe \u003cjane@example.com\u003e"})"},
      {"quoted display name and local part", inviteArgs(R"("Doe, Jane" <"jane doe"@example.com>)"),
       R"({"external_subject":"\"Doe, Jane\" \u003c\"jane doe\"@example.com\u003e"})"},
      {"surrounding blanks kept", inviteArgs(" jane@example.com "), R"({"external_subject":" jane@example.com "})"},
      {"zero lifetime", inviteArgs("jane@example.com", {"--ttl-seconds", "0"}),
       R"({"external_subject":"jane@example.com","ttl_seconds":0})"},
      {"negative lifetime", inviteArgs("jane@example.com", {"--ttl-seconds", "-5"}),
       R"({"external_subject":"jane@example.com","ttl_seconds":-5})"},
      {"large lifetime", inviteArgs("jane@example.com", {"--ttl-seconds", "4294967296"}),
       R"({"external_subject":"jane@example.com","ttl_seconds":4294967296})"},
  };
  for (const auto& c : cases) {
    // A new fake per case keeps the recorded requests apart; with a shared one, the count of one
    // checked below would fail from the second case on.
    FakeControlPlane api;
    api.on("POST", kInvitationsPath, json(201, invitationJson()));
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, kInvitationRow) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("POST", kInvitationsPath);
    // Guards the access to reqs[0]. A failure here leaves the whole test, so later cases are not
    // run.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

// The parser reads one mailbox and refuses whatever is left over, quoting that rest: for two
// addresses joined by a comma, the rest begins at the comma. Group syntax is refused even with a
// single member. Line breaks are shown escaped, so the error stays on one line and a header cannot
// be smuggled in behind the address.
TEST(IdentityInvite, AnythingButOneMailboxExitsTwoBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {inviteArgs("jane@example.com, joe@example.com"),
       "ondrik: invalid email \"jane@example.com, joe@example.com\": mail: expected single address, got \", "
       "joe@example.com\"\n"},
      {inviteArgs(""), "ondrik: invalid email \"\": mail: no address\n"},
      {inviteArgs("jane"), "ondrik: invalid email \"jane\": mail: missing '@' or angle-addr\n"},
      {inviteArgs("Team: jane@example.com;"),
       "ondrik: invalid email \"Team: jane@example.com;\": mail: a group is not a single mailbox\n"},
      {inviteArgs("jane@example.com\r\nBcc: x@example.com"),
       "ondrik: invalid email \"jane@example.com\\r\\nBcc: x@example.com\": mail: expected single address, got "
       "\"\\r\\nBcc: x@example.com\"\n"},
  }, 2);
}

// Both inputs are bad, and the exit status shows which check ran first: 1 comes from the domain,
// where the address would have given 2.
TEST(IdentityInvite, TheDomainIsCheckedBeforeTheAddress) {
  testkit::expectRefusedLocally({"identity", "invite", "--domain", "d-1", "--email", "a, b"}, 1,
                                testkit::badUuidLine("--domain", "d-1"));
}

// The warning depends on the value of the switch, not on its presence, so "=false" stays quiet.
// The printed row is the same in the three successful cases. It also has to wait for a usable
// answer, as the last row added below shows with an empty 201 body.
TEST(IdentityInvite, RevealWarnsOnStderrAndChangesNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"no switch", inviteArgs("jane@example.com"), ""},
      {"local flag", inviteArgs("jane@example.com", {"--reveal-secrets"}), kRevealWarning},
      {"local flag false", inviteArgs("jane@example.com", {"--reveal-secrets=false"}), ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", kInvitationsPath, json(201, invitationJson())}},
                    .out = kInvitationRow,
                    .err = c.err});
  }
  // No warning when the answer fails.
  rows.push_back({.name = "local flag, failing answer",
                  .args = inviteArgs("jane@example.com", {"--reveal-secrets"}),
                  .answers = {{"POST", kInvitationsPath, json(201, "")}},
                  .status = 1,
                  .err = "ondrik: identity invite: empty response body\n"});
  testkit::expectRuns(rows);
}

TEST(IdentityInvite, JsonAndYamlShowTheRecordKeysInLexicalOrder) {
  // The keys are deliberately out of order, with relation before object and zone before ip, so the
  // expected output proves sorting at each level of nesting. The trailing comma lets the text be
  // placed before another member.
  const std::string tuples =
      R"("initial_tuples":[{"relation":"viewer","object":"project:p-1","caveat_context":{"zone":"eu","ip":"10.0.0.7"}}],)";
  struct Case {
    const char* format;
    std::string out;
  };
  // Both formats keep expires_at as the server sent it, with offset and fraction, whereas the text
  // table shows it in UTC without the fraction. YAML quotes the timestamps so that they are read
  // as strings; the ids need no quotes.
  const Case cases[] = {
      {"json",
       "{\n"
       "  \"created_at\": \"2026-06-19T11:41:52Z\",\n"
       "  \"domain_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
       "  \"expires_at\": \"2026-06-26T13:41:52.123+02:00\",\n"
       "  \"external_subject_pseudonym\": \"ps-jane\",\n"
       "  \"id\": \"11111111-2222-4333-8444-555555555555\",\n"
       "  \"initial_tuples\": [\n"
       "    {\n"
       "      \"caveat_context\": {\n"
       "        \"ip\": \"10.0.0.7\",\n"
       "        \"zone\": \"eu\"\n"
       "      },\n"
       "      \"object\": \"project:p-1\",\n"
       "      \"relation\": \"viewer\"\n"
       "    }\n"
       "  ],\n"
       "  \"status\": \"pending\"\n"
       "}\n"},
      {"yaml",
       "created_at: \"2026-06-19T11:41:52Z\"\n"
       "domain_id: 7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\n"
       "expires_at: \"2026-06-26T13:41:52.123+02:00\"\n"
       "external_subject_pseudonym: ps-jane\n"
       "id: 11111111-2222-4333-8444-555555555555\n"
       "initial_tuples:\n"
       "  - caveat_context:\n"
       "      ip: 10.0.0.7\n"
       "      zone: eu\n"
       "    object: project:p-1\n"
       "    relation: viewer\n"
       "status: pending\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Here --reveal-secrets stands before the command words, unlike in the earlier test, and must
    // have the same effect. The warning does not mix with the JSON or YAML on standard output.
    rows.push_back({.name = c.format,
                    .args = {"--output", c.format, "--reveal-secrets", "identity", "invite", "--domain",
                             std::string(kDomain), "--email", "jane@example.com"},
                    .answers = {{"POST", kInvitationsPath, json(201, invitationJson(tuples))}},
                    .out = c.out,
                    .err = kRevealWarning});
  }
  testkit::expectRuns(rows);
}

const std::string kInvitationPath = kInvitationsPath + "/" + std::string(kInvitation);

// The number of arguments is checked first. When the domain and the invitation id are both
// malformed, the domain is reported, and the id is named only once the domain is valid.
TEST(IdentityRevokeInvitation, LocalFaultsComeBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"identity", "revoke-invitation", "a", "b", "--domain", std::string(kDomain)},
       "ondrik: accepts 1 arg(s), received 2\n"},
      {{"--yes", "identity", "revoke-invitation", "nope", "--domain", "nope"},
       testkit::badUuidLine("--domain", "nope")},
      {{"--yes", "identity", "revoke-invitation", "nope", "--domain", std::string(kDomain)},
       testkit::badUuidLine("invitation-id", "nope")},
  });
}

// JSON output is requested, yet a 204 prints nothing, because there is no record to show. A 200 is
// treated as a failure even though it is a success code in HTTP.
TEST(IdentityRevokeInvitation, Answers) {
  const std::vector<std::string> args{"--yes", "--output", "json", "identity", "revoke-invitation",
                                      std::string(kInvitation), "--domain", std::string(kDomain)};
  testkit::expectRuns({
      {.name = "204 is silent", .args = args, .answers = {{"DELETE", kInvitationPath, testkit::empty(204)}}},
      {.name = "200 is an unexpected status", .args = args, .answers = {{"DELETE", kInvitationPath, json(200, "{}")}},
       .status = 1, .err = "ondrik: HTTP 200: {}\n"},
  });
}

}  // namespace
}  // namespace ondrik
