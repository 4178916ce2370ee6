// group member add, list and remove against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/group/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using grouptest::kGroup;
using grouptest::kMemberPath;
using grouptest::kMembersPath;
using grouptest::kPrincipal;
using grouptest::membershipJson;
using testkit::nthId;
using testkit::json;
using testkit::pageBody;

// Drives the three membership verbs as whole command lines and compares exit status, printed text
// and outgoing requests with fixed expectations. The tests turn small tables into RunCase rows for
// expectRuns, or into argument and error pairs for expectLocalFaults when the command must fail on
// its own. Paths, ids and server documents come from samples.h, so the expected rows below have to
// agree with the ids there. The column widths in this header fit kMemberRow, whose kind is "user";
// a longer kind needs a wider header.
const std::string kMemberHeader = "GROUP                                 PRINCIPAL                             KIND  SOURCE\n";
const std::string kMemberRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  user  manual\n";
// Starts with a blank because callers put the quoted, rejected value in front of it. Add and
// remove share this tail, so both must word the refusal alike.
const std::string kKindRefusal = " is not a valid principal kind (want user|service_identity|group)\n";

// Passes kind and source on exactly as given, so blanks and capitals reach the command line and
// its own normalising is what gets tested.
std::vector<std::string> addArgs(std::string kind, std::string source = "manual") {
  return {"group",  "member", "add", "--group", std::string(kGroup), "--principal", std::string(kPrincipal),
          "--kind", std::move(kind), "--source", std::move(source)};
}

// Leaves out --yes on purpose of the remove tests: the runs built from it must go through without
// a confirmation flag.
std::vector<std::string> removeArgs(std::string kind) {
  return {"group", "member", "remove", "--group", std::string(kGroup), "--principal", std::string(kPrincipal),
          "--kind", std::move(kind)};
}

// Kind and source are trimmed and lowercased before they are sent, so " IdP " becomes "idp". The
// fake answers each case with the same user/manual membership, and the printed row must follow
// that answer rather than the flags: even the service_identity case prints "user".
TEST(GroupMemberAdd, SendsTheNormalisedKindAndSource) {
  struct Case {
    std::string kind;
    std::string source;
    std::string body;
  };
  const Case cases[] = {
      {"user", "manual",
       R"({"principal_id":"11111111-2222-4333-8444-555555555555","principal_kind":"user","source":"manual"})"},
      {"USER", " IdP ",
       R"({"principal_id":"11111111-2222-4333-8444-555555555555","principal_kind":"user","source":"idp"})"},
      {"  service_identity\t", "manual",
       R"({"principal_id":"11111111-2222-4333-8444-555555555555","principal_kind":"service_identity",)"
       R"("source":"manual"})"},
      {"Group", "manual",
       R"({"principal_id":"11111111-2222-4333-8444-555555555555","principal_kind":"group","source":"manual"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.kind,
                    .args = addArgs(c.kind, c.source),
                    .answers = {{"POST", kMembersPath, json(201, membershipJson(kPrincipal))}},
                    .out = kMemberHeader + kMemberRow,
                    .sent = {{.method = "POST", .path = kMembersPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// Most rows carry several faults at once, and the one reported shows the order of the checks:
// group, principal, kind, then source. With group "g" and principal "p" both malformed, the error
// names --group. Once the group is valid, the same principal is what gets reported.
TEST(GroupMemberAdd, ChecksInOrderBeforeAnyRequest) {
  // The hyphenated "service-identity" is refused here although the underscore spelling is
  // accepted. In the last row the missing flags are named alphabetically, and group is absent from
  // that list because it was given.
  testkit::expectLocalFaults({
      {{"group", "member", "add", "--group", "g", "--principal", "p", "--kind", "x", "--source", "x"},
       testkit::badUuidLine("--group", "g")},
      {{"group", "member", "add", "--group", std::string(kGroup), "--principal", "p", "--kind", "x", "--source", "x"},
       testkit::badUuidLine("--principal", "p")},
      {addArgs("service-identity", "x"), "ondrik: --kind: \"service-identity\"" + kKindRefusal},
      {addArgs("robot"), "ondrik: --kind: \"robot\"" + kKindRefusal},
      {addArgs("user", "ldap"), "ondrik: --source: \"ldap\" is not a valid Membership source (want manual|idp)\n"},
      {{"group", "member", "add", "--group", std::string(kGroup)},
       "ondrik: required flag(s) \"kind\", \"principal\", \"source\" not set\n"},
  });
}

TEST(GroupMemberList, PrintsEveryMemberWithoutPaging) {
  const std::vector<std::string> args{"group", "member", "list", "--group", std::string(kGroup)};
  // Columns grow to their widest cell plus two blanks: "service_identity" has 16 characters, so
  // KIND takes 18 here against 6 in kMemberHeader. The empty rawQuery pins that no paging
  // parameter is sent.
  std::vector<testkit::RunCase> rows = {
      {.name = "two members",
       .args = args,
       .answers = {{"GET", kMembersPath,
                    json(200, pageBody({membershipJson(kPrincipal),
                                        membershipJson(nthId(2), "service_identity", "idp")}))}},
       .out = "GROUP                                 PRINCIPAL                             KIND              SOURCE\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  user              manual\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000002  service_identity  idp\n",
       .sent = {{.method = "GET", .path = kMembersPath, .rawQuery = ""}}},
  };
  // A group without members.
  struct Case {
    const char* format;
    std::string out;
  };
  // With no rows the text header shrinks to the widths of its own titles, and JSON still prints an
  // empty array rather than null or nothing.
  const Case cases[] = {{"text", "GROUP  PRINCIPAL  KIND  SOURCE\n"}, {"json", "{\n  \"items\": []\n}\n"}};
  for (const auto& c : cases) {
    auto withFormat = args;
    // The output flag goes in front of "group", which also shows that it is accepted before the
    // command words.
    withFormat.insert(withFormat.begin(), {"--output", c.format});
    rows.push_back({.name = std::string("no members, ") + c.format,
                    .args = withFormat,
                    .answers = {{"GET", kMembersPath, json(200, pageBody({}))}},
                    .out = c.out});
  }
  testkit::expectRuns(rows);
}

// These rows name their status because the two differ: a malformed group id exits 1, while a flag
// the verb does not define exits 2 and its message has no "ondrik: " prefix.
TEST(GroupMemberList, Failures) {
  testkit::expectLocalFaults({
      {"bad group", {"group", "member", "list", "--group", "nope"}, 1, testkit::badUuidLine("--group", "nope")},
      {"paging flags are not offered", {"group", "member", "list", "--group", std::string(kGroup), "--limit", "5"},
       2, "unknown flag: --limit\n"},
  });
}

// The principal is part of the path, but the kind travels in the query and the body stays empty.
// It is normalised as in add, so " Service_Identity " is sent as kind=service_identity.
TEST(GroupMemberRemove, RunsWithoutYesAndSendsTheKindAsAQuery) {
  struct Case {
    std::string kind;
    std::string query;
  };
  const Case cases[] = {{"user", "kind=user"}, {" Service_Identity ", "kind=service_identity"}, {"GROUP", "kind=group"}};
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Three kinds times three formats give nine rows. None lists any output, as a 204 leaves
    // nothing to format.
    for (const char* format : {"text", "json", "yaml"}) {
      auto args = removeArgs(c.kind);
      args.insert(args.begin(), {"--output", format});
      rows.push_back({.name = c.kind + " / " + format,
                      .args = args,
                      .answers = {{"DELETE", kMemberPath, testkit::empty(204)}},
                      .sent = {{.method = "DELETE", .path = kMemberPath, .rawQuery = c.query, .body = ""}}});
    }
  }
  testkit::expectRuns(rows);
}

TEST(GroupMemberRemove, Failures) {
  // The second row has a bad principal and a bad kind, and the principal is reported first. The
  // third shows that a 200 does not count as success for this DELETE: the command exits 1 and
  // prints the status with the body it received.
  testkit::expectRuns({
      {.name = "hyphenated kind", .args = removeArgs("service-identity"), .status = 1,
       .err = "ondrik: --kind: \"service-identity\"" + kKindRefusal},
      {.name = "bad principal before the kind",
       .args = {"group", "member", "remove", "--group", std::string(kGroup), "--principal", "p", "--kind", "robot"},
       .status = 1, .err = testkit::badUuidLine("--principal", "p")},
      {.name = "200 is not the accepted status", .args = removeArgs("user"),
       .answers = {{"DELETE", kMemberPath, json(200, "{}")}}, .status = 1, .err = "ondrik: HTTP 200: {}\n"},
  });
}

}  // namespace
}  // namespace ondrik
