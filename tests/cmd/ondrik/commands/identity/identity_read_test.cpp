// identity list and identity get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pkg/openapi/v1/client/area_domains.gen.h"
#include "tests/cmd/ondrik/commands/identity/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using identitytest::kDomain;
using identitytest::kIdentitiesPath;
using identitytest::kPrincipal;
using testkit::nthId;
using identitytest::summaryJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::pageBody;
using testkit::runCli;

// Follows the two reading verbs from command line to query and from JSON answer to table or JSON
// output. The list tests cover the kind filter, single pages, the --all walk and empty bodies; the
// get tests cover id spelling, the optional email and decoding faults. Both verbs need a domain,
// and both check it before their other input. Text output reformats timestamps while JSON output
// keeps them as received, so the same sample yields two spellings. This header is the whole text
// output of a list without rows, hence its minimal widths.
const std::string kListHeader = "ID  EXTERNAL_SUBJECT_PSEUDONYM  KIND  DOMAIN  DISPLAY_NAME  CREATED_AT\n";

// Extra flags land after --domain, at the end of the line. The paging tests use this to show that
// --output is also accepted behind the verb.
std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"identity", "list", "--domain", std::string(kDomain)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Naming the group without a verb prints its help on standard output and counts as success.
TEST(IdentityGroup, HelpSaysWhatAnInvitationStages) {
  auto res = runCli({"identity"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("Invitations stage the OpenID Connect sign-in"), std::string::npos) << res.out;
}

// The text table converts times to UTC and drops the fraction: 13:41:52.5+02:00 is shown as
// 11:41:52Z.
TEST(IdentityList, OnePagePrintsItsRows) {
  FakeControlPlane api;
  api.on("GET", kIdentitiesPath,
         json(200, pageBody({summaryJson(kPrincipal), summaryJson(nthId(2), "service-identity", "ci bot")}, "c1")));
  auto res = runCli(api, listArgs());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "ID                                    EXTERNAL_SUBJECT_PSEUDONYM  KIND              DOMAIN                    "
            "            DISPLAY_NAME  CREATED_AT\n"
            "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  ps-6b                       user              "
            "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  Jane Doe      2026-06-19T11:41:52Z\n"
            "00000000-0000-4000-8000-000000000002  ps-02                       service-identity  "
            "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  ci bot        2026-06-19T11:41:52Z\n");
  EXPECT_EQ(res.err, "");
  auto reqs = api.requests("GET", kIdentitiesPath);
  // The answer offered cursor "c1", so a single request proves that further pages are not fetched
  // unless asked for. The assertion also has to stop the test before reqs[0] is read from an empty
  // list.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken);
}

// Several words lead to two API kinds, after trimming and lowercasing: human and user give "user",
// while service and both long spellings give "service-identity". The API value here has a hyphen,
// unlike the underscore form that group membership uses. An empty --type sends no filter.
TEST(IdentityList, TypeWordsMapToTheApiKinds) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--type", ""}, ""},
      {{"--type", "human"}, "kind=user"},
      {{"--type", "HUMAN"}, "kind=user"},
      {{"--type", "user"}, "kind=user"},
      {{"--type", " \tuser "}, "kind=user"},
      {{"--type", "service"}, "kind=service-identity"},
      {{"--type", "service_identity"}, "kind=service-identity"},
      {{"--type", "Service-Identity"}, "kind=service-identity"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The flag lists hold either nothing or a flag and its value, so back() is the value, and the
    // empty list must be handled before it is called.
    rows.push_back({.name = c.flags.empty() ? "no --type" : "--type " + c.flags.back(),
                    .args = listArgs(c.flags),
                    .answers = {{"GET", kIdentitiesPath, json(200, pageBody({}))}},
                    .out = kListHeader,
                    .sent = {{.method = "GET", .path = kIdentitiesPath, .rawQuery = c.query}}});
  }
  testkit::expectRuns(rows);
}

TEST(IdentityList, Pages) {
  // Fixes method and path so that the expected requests below differ in their query alone.
  const auto get = [](std::string query) {
    return testkit::Sent{.method = "GET", .path = kIdentitiesPath, .rawQuery = std::move(query)};
  };
  // In the --all case the second page is empty but has cursor "c2", and the walk goes on to the
  // third: an empty page is not the end, a missing cursor is. In the last case the first page was
  // read successfully, but its row is held back and lost when the second request fails. An empty
  // body decodes to no items array at all and prints null in JSON, whereas a page with an empty
  // array prints [].
  testkit::expectRuns({
      // The gathered items alone, in page order, without a next cursor.
      {.name = "--all sends the same kind and limit on every page",
       .args = listArgs({"--type", "service", "--limit", "2", "--all", "--output", "json"}),
       .answers = {{"GET", kIdentitiesPath, json(200, pageBody({summaryJson(nthId(1), "service-identity")}, "c1"))},
                   {"GET", kIdentitiesPath, json(200, pageBody({}, "c2"))},
                   {"GET", kIdentitiesPath, json(200, pageBody({summaryJson(nthId(3), "service-identity")}))}},
       .out = "{\n"
              "  \"items\": [\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "      \"display_name\": \"Jane Doe\",\n"
              "      \"domain_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
              "      \"external_subject_pseudonym\": \"ps-01\",\n"
              "      \"id\": \"00000000-0000-4000-8000-000000000001\",\n"
              "      \"kind\": \"service-identity\"\n"
              "    },\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "      \"display_name\": \"Jane Doe\",\n"
              "      \"domain_id\": \"7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d\",\n"
              "      \"external_subject_pseudonym\": \"ps-03\",\n"
              "      \"id\": \"00000000-0000-4000-8000-000000000003\",\n"
              "      \"kind\": \"service-identity\"\n"
              "    }\n"
              "  ]\n"
              "}\n",
       .sent = {get("kind=service-identity&limit=2"), get("cursor=c1&kind=service-identity&limit=2"),
                get("cursor=c2&kind=service-identity&limit=2")}},
      {.name = "one page in json keeps its cursor",
       .args = listArgs({"--cursor", "c8", "--output", "json"}),
       .answers = {{"GET", kIdentitiesPath, json(200, pageBody({}, "c9"))}},
       .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c9\"\n}\n"},
      {.name = "an empty body is an empty list in text",
       .args = {"--output", "text", "identity", "list", "--domain", std::string(kDomain)},
       .answers = {{"GET", kIdentitiesPath, json(200, "")}},
       .out = kListHeader},
      {.name = "an empty body is an empty list in json",
       .args = {"--output", "json", "identity", "list", "--domain", std::string(kDomain)},
       .answers = {{"GET", kIdentitiesPath, json(200, "")}},
       .out = "{\n  \"items\": null\n}\n"},
      {.name = "--all stops on a later page failure and prints nothing",
       .args = listArgs({"--all"}),
       .answers = {{"GET", kIdentitiesPath, json(200, pageBody({summaryJson(kPrincipal)}, "c1"))},
                   {"GET", kIdentitiesPath, testkit::problem(503, R"({"title":"Unavailable","status":503})")}},
       .status = 1,
       .err = "ondrik: Unavailable\n"},
  });
}

// The first row has both a bad domain and a bad type, and the domain is reported. A --type of one
// blank is refused although an empty one means no filter, so the test for "not given" looks at the
// raw text before trimming.
TEST(IdentityList, LocalFaultsComeBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"identity", "list", "--domain", "d-1", "--type", "robot"}, testkit::badUuidLine("--domain", "d-1")},
      {listArgs({"--type", "robot"}), "ondrik: --type: \"robot\" is not a valid identity kind (want human|service)\n"},
      {listArgs({"--type", " "}), "ondrik: --type: \" \" is not a valid identity kind (want human|service)\n"},
      {{"identity", "list"}, "ondrik: required flag(s) \"domain\" not set\n"},
  });
}

// Holds the canonical id, which is what a request must use even when the command line spells the
// id differently.
const std::string kIdentityPath = kIdentitiesPath + "/" + std::string(kPrincipal);

// The EMAIL column stays in the table when the answer has no email; the cell is blank and the
// column shrinks to its title. The pseudonym and the update time are in the answer but have no
// column in this view.
TEST(IdentityGet, PrintsTheDetailRow) {
  struct Case {
    const char* name;
    // Ends with a comma when present because it is pasted between two other JSON members.
    std::string email;  // the member text, or empty for none
    std::string out;
  };
  const Case cases[] = {
      {"with an email", R"("email":"jane@example.com",)",
       "ID                                    EMAIL             KIND  DOMAIN                                "
       "DISPLAY_NAME  CREATED_AT\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  jane@example.com  user  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  "
       "Jane Doe      2026-06-19T11:41:52Z\n"},
      {"without an email", "",
       "ID                                    EMAIL  KIND  DOMAIN                                DISPLAY_NAME  "
       "CREATED_AT\n"
       "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b         user  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  Jane Doe      "
       "2026-06-19T11:41:52Z\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Identifiers in any accepted spelling go out canonical.
    rows.push_back(
        {.name = c.name,
         .args = {"identity", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B", "--domain",
                  "{7D3C1E2A-4B5F-4A6B-9C8D-0E1F2A3B4C5D}"},
         .answers = {{"GET", kIdentityPath,
                      json(200,
                           R"({"created_at":"2026-06-19T13:41:52.5+02:00","display_name":"Jane Doe","domain_id":")" +
                               std::string(kDomain) + "\"," + c.email + R"("external_subject_pseudonym":"ps","id":")" +
                               std::string(kPrincipal) + R"(","kind":"user","updated_at":"2026-06-20T08:00:00Z"})")}},
         .out = c.out,
         .sent = {{.method = "GET", .path = kIdentityPath}}});
  }
  testkit::expectRuns(rows);
}

// Shows the order of the checks: with a bad domain and a bad id, the flag is reported before the
// argument. A bad id is named "principal-id", without dashes, since it is positional.
TEST(IdentityGet, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<testkit::Answer> answers;
    std::string err;
  };
  const std::vector<std::string> good{"identity", "get", std::string(kPrincipal), "--domain", std::string(kDomain)};
  // The numeric id in the last case is valid JSON of the wrong type. Its expected text is computed
  // by decoding the same body as IdentityDetail, so the test does not fix the decoder's wording
  // itself.
  const Case cases[] = {
      {"bad domain before the argument", {"identity", "get", "p", "--domain", "d"}, {},
       testkit::badUuidLine("--domain", "d")},
      {"bad argument", {"identity", "get", "p-1", "--domain", std::string(kDomain)}, {},
       testkit::badUuidLine("principal-id", "p-1")},
      {"no argument", {"identity", "get", "--domain", std::string(kDomain)}, {}, "ondrik: accepts 1 arg(s), received 0\n"},
      {"undecodable body", good, {json(200, R"({"id":7})")},
       testkit::parseResponseLine("identity", testkit::decodeFault<client::IdentityDetail>(R"({"id":7})"))},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Cases that must fail locally have no answers, which leaves this list empty. Only the
    // undecodable body case gets as far as a request.
    std::vector<testkit::Route> answers;
    for (const auto& a : c.answers) answers.push_back({"GET", kIdentityPath, a});
    rows.push_back({.name = c.name, .args = c.args, .answers = answers, .status = 1, .err = c.err});
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
