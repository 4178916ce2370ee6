// group create, list, get, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/group/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using grouptest::groupJson;
using grouptest::kDomain;
using grouptest::kGroup;
using grouptest::kGroupPath;
using grouptest::kGroupsPath;
using testkit::nthId;
using testkit::json;
using testkit::pageBody;

// Runs the group verbs from the command line to the printed table or error, with canned answers
// from the fake control plane. Most tests build RunCase rows with the arguments, the answers, the
// expected output and the requests that must have been sent, and pass them to expectRuns. Mistakes
// found before a request go through expectLocalFaults instead. The header and row below are shared
// by the verbs that print a group, so a change to the table's columns shows up in the create,
// list, get and update tests together.
const std::string kHeader =
    "ID                                    DOMAIN                                SLUG             DISPLAY_NAME     "
    "SOURCE\n";
// The table form of groupJson(kGroup) with its default slug and source. The two timestamps of the
// record have no column; they appear in the JSON output only.
const std::string kRow =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  platform-admins  Platform Admins  "
    "manual\n";

TEST(GroupHelp, NamesTheEndpoints) {
  // Run without a fake control plane: naming the group command alone prints its help and succeeds.
  const auto res = testkit::runCli({"group"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.err, "");
  EXPECT_NE(res.out.find("/v1/admin/groups"), std::string::npos) << res.out;
}

// Gives the flags that create requires, so a test varies just the source and what it appends. The
// source is passed on as written, blanks and capitals included.
std::vector<std::string> groupCreateArgs(std::string source, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"group", "create", "--domain", std::string(kDomain), "--slug", "platform-admins",
                                "--display-name", "Platform Admins", "--source", std::move(source)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(GroupCreate, SendsTheNormalisedSourceAndTheIdpFieldsWhenGiven) {
  // The expected bodies list their members in alphabetical order. These two come first, and the
  // IdP members, when present, go between them and the slug.
  const std::string base = R"("display_name":"Platform Admins","domain_id":"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d",)";
  // The answer is the same for each row, so the printed table says "manual" even where "idp" was
  // sent. What the command made of its flags is visible in the sent body alone.
  auto sends = [](testkit::RowName name, std::vector<std::string> args, std::string body) {
    return testkit::RunCase{.name = std::move(name), .args = std::move(args),
                            .answers = {{"POST", kGroupsPath, json(201, groupJson(kGroup))}}, .out = kHeader + kRow,
                            .sent = {{.method = "POST", .path = kGroupsPath, .body = std::move(body)}}};
  };
  // The source is trimmed and put in lower case, so " IDP " is sent as "idp". The binding id is
  // accepted in braces and capitals and sent in its plain lower-case form. The claim value keeps
  // its blanks, since " Admins " goes out unchanged. Empty IdP flags count as not given.
  testkit::expectRuns({
      sends("manual", groupCreateArgs("manual"), "{" + base + R"("slug":"platform-admins","source":"manual"})"),
      // Whether an IdP source needs the IdP fields is the server's call.
      sends("idp in capitals with blanks and no IdP fields", groupCreateArgs(" IDP "),
            "{" + base + R"("slug":"platform-admins","source":"idp"})"),
      sends("manual with IdP fields",
            groupCreateArgs("Manual",
                       {"--idp-binding", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}", "--idp-claim-value", " Admins "}),
            "{" + base + R"("idp_binding_id":"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b","idp_claim_value":" Admins ",)"
                R"("slug":"platform-admins","source":"manual"})"),
      sends("empty IdP fields are left out", groupCreateArgs("idp", {"--idp-binding", "", "--idp-claim-value", ""}),
            "{" + base + R"("slug":"platform-admins","source":"idp"})"),
  });
}

TEST(GroupCreate, ChecksInOrderBeforeAnyRequest) {
  // Rows with two mistakes fix the order of the checks. With domain "d" and source "ldap" the
  // domain is reported; with source "ldap" and binding "nope" it is the source; the binding is
  // reported once the others are valid. Missing flags are named together in alphabetical order,
  // without the source that was given.
  testkit::expectLocalFaults({
      {{"group", "create", "--domain", "d", "--slug", "s", "--display-name", "n", "--source", "ldap"},
       testkit::badUuidLine("--domain", "d")},
      {groupCreateArgs("ldap", {"--idp-binding", "nope"}),
       "ondrik: --source: \"ldap\" is not a valid Group source (want manual|idp)\n"},
      {groupCreateArgs("manual", {"--idp-binding", "nope"}), testkit::badUuidLine("--idp-binding", "nope")},
      {{"group", "create", "--source", "manual"}, "ondrik: required flag(s) \"display-name\", \"domain\", \"slug\" not set\n"},
  });
}

TEST(GroupCreate, AnswersThatFail) {
  // The body is a valid group, yet create accepts 201 alone. The error quotes the body up to its
  // first 256 characters.
  testkit::expectRuns({
      {.name = "200 is not the accepted status", .args = groupCreateArgs("manual"),
       .answers = {{"POST", kGroupsPath, json(200, groupJson(kGroup))}}, .status = 1,
       .err = "ondrik: HTTP 200: " + groupJson(kGroup).substr(0, 256) + "\n"},
  });
}

std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"group", "list", "--domain", std::string(kDomain)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(GroupList, OnePageAsReceivedOrAllFollowingTheCursor) {
  // Without --all the answer's cursor "c1" is not followed, and a limit of 0 is left out of the
  // query. With --all the second request adds cursor=c1 and repeats the domain and the limit of 1;
  // the empty cursor on the second page ends the walk. Both pages are printed as one items array
  // without a cursor.
  testkit::expectRuns({
      {.name = "one page",
       .args = listArgs({"--limit", "0", "--cursor", "c0"}),
       .answers = {{"GET", kGroupsPath, json(200, pageBody({groupJson(kGroup)}, "c1"))}},
       .out = kHeader + kRow,
       .sent = {{.method = "GET",
                 .path = kGroupsPath,
                 .rawQuery = "cursor=c0&domain_id=7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d"}}},
      {.name = "--all follows the cursor with the same limit",
       .args = listArgs({"--all", "--limit", "1", "--output", "json"}),
       .answers = {{"GET", kGroupsPath, json(200, pageBody({groupJson(kGroup)}, "c1"))},
                   {"GET", kGroupsPath, json(200, pageBody({groupJson(nthId(2), "ops", "idp")}, ""))}},
       .out = "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "      \"display_name\": \"Platform Admins\",\n"
              "      \"domain_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
              "      \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "      \"slug\": \"platform-admins\",\n"
              "      \"source\": \"manual\",\n"
              "      \"updated_at\": \"2026-06-20T08:00:00Z\"\n"
              "    },\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "      \"display_name\": \"Platform Admins\",\n"
              "      \"domain_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
              "      \"id\": \"00000000-0000-4000-8000-000000000002\",\n"
              "      \"slug\": \"ops\",\n"
              "      \"source\": \"idp\",\n"
              "      \"updated_at\": \"2026-06-20T08:00:00Z\"\n"
              "    }\n"
              "  ]\n"
              "}\n",
       .sent = {{.method = "GET",
                 .path = kGroupsPath,
                 .rawQuery = "domain_id=7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d&limit=1"},
                {.method = "GET",
                 .path = kGroupsPath,
                 .rawQuery = "cursor=c1&domain_id=7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d&limit=1"}}},
      {.name = "a bad domain sends nothing",
       .args = {"group", "list", "--domain", "x"},
       .status = 1,
       .err = testkit::badUuidLine("--domain", "x")},
  });
}

TEST(GroupList, AnEmptyBodyIsADecodingFailure) {
  // The first page is good and points to "c1", so the failure comes from the second answer. An
  // empty 200 is not taken as the end of the list, and the command exits with 1.
  testkit::expectRuns({
      {.name = "a later page under --all", .args = listArgs({"--all"}),
       .answers = {{"GET", kGroupsPath, json(200, pageBody({groupJson(kGroup)}, "c1"))},
                   {"GET", kGroupsPath, json(200, "")}},
       .status = 1, .err = testkit::parseResponseLine("group list", testkit::jsonFault(""))},
  });
}

TEST(GroupGet, PrintsTheRow) {
  // The urn prefix and the capitals are gone from the request path, which holds the plain
  // lower-case id.
  testkit::expectRuns({
      {.name = "urn form",
       .args = {"group", "get", "--id", "urn:uuid:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"},
       .answers = {{"GET", kGroupPath, json(200, groupJson(kGroup))}},
       .out = kHeader + kRow,
       .sent = {{.method = "GET", .path = kGroupPath}}},
  });
}

TEST(GroupGet, Failures) {
  // An argument that get doesn't take is a usage error: it exits with 2 and its message lacks the
  // "ondrik: " prefix. A bad or missing id exits with 1.
  testkit::expectLocalFaults({
      {"bad id", {"group", "get", "--id", "g-1"}, 1, testkit::badUuidLine("--id", "g-1")},
      {"no id", {"group", "get"}, 1, "ondrik: required flag(s) \"id\" not set\n"},
      {"positional argument", {"group", "get", std::string(kGroup)}, 2,
       "unknown command \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\" for \"ondrik group get\"\n"},
  });
}

TEST(GroupUpdate, SendsTheDisplayNameEvenWhenEmpty) {
  struct Case {
    std::string name;
    std::string body;
  };
  // An empty name is a value to send, so the body has an empty display_name and not an empty
  // object. This differs from the IdP flags of create, where empty means left out.
  const Case cases[] = {{"Ops Team", R"({"display_name":"Ops Team"})"}, {"", R"({"display_name":""})"}};
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = {"group", "update", "--id", std::string(kGroup), "--display-name", c.name},
                    .answers = {{"PATCH", kGroupPath, json(200, groupJson(kGroup))}},
                    .out = kHeader + kRow,
                    .sent = {{.method = "PATCH", .path = kGroupPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(GroupUpdate, Failures) {
  // The display name is required in the sense that the flag must be present; the test above shows
  // that its value may be empty.
  testkit::expectLocalFaults({
      {"bad id", {"group", "update", "--id", "g", "--display-name", "x"}, testkit::badUuidLine("--id", "g")},
      {"no display name", {"group", "update", "--id", std::string(kGroup)},
       "ondrik: required flag(s) \"display-name\" not set\n"},
  });
}

TEST(GroupDelete, ABadIdentifierSendsNothing) {
  // The --yes flag is given here too, so the bad id is the one thing left to stop the command.
  testkit::expectLocalFaults({
      {{"--yes", "group", "delete", "--id", "nope"}, testkit::badUuidLine("--id", "nope")},
  });
}

TEST(GroupDelete, SilentOn204InEveryFormatAndA200IsAProblem) {
  std::vector<testkit::RunCase> rows;
  // No format prints anything after a 204, so json and yaml don't produce an empty document
  // either. The global flags stand before the verb.
  for (const char* format : {"text", "json", "yaml"}) {
    rows.push_back({.name = format,
                    .args = {"--yes", "--output", format, "group", "delete", "--id", std::string(kGroup)},
                    .answers = {{"DELETE", kGroupPath, testkit::empty(204)}}});
  }
  // Delete accepts 204 alone, so a 200 fails even though it carries a well-formed group, and the
  // body is quoted in the error up to 256 characters.
  rows.push_back({.name = "200",
                  .args = {"--yes", "group", "delete", "--id", std::string(kGroup)},
                  .answers = {{"DELETE", kGroupPath, json(200, groupJson(kGroup))}},
                  .status = 1,
                  .err = "ondrik: HTTP 200: " + groupJson(kGroup).substr(0, 256) + "\n"});
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
