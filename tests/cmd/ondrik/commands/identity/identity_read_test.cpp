// identity list and identity get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/identity/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using identitytest::kDomain;
using identitytest::kIdentitiesPath;
using identitytest::kPrincipal;
using identitytest::nthId;
using identitytest::summaryJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::pageBody;
using testkit::runCli;

const std::string kListHeader = "ID  EXTERNAL_SUBJECT_PSEUDONYM  KIND  DOMAIN  DISPLAY_NAME  CREATED_AT\n";

std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"identity", "list", "--domain", std::string(kDomain)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(IdentityList, OnePagePrintsItsRows) {
  FakeControlPlane api;
  api.on("GET", kIdentitiesPath,
         json(200, pageBody({summaryJson(kPrincipal), summaryJson(nthId(2), "service-identity", "ci bot")}, "c1")));
  auto res = runCli(listArgs({"--limit", "5"}));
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
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].rawQuery, "limit=5");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken);
}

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
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kIdentitiesPath, json(200, pageBody({})));
    auto res = runCli(listArgs(c.flags));
    const std::string name = c.flags.empty() ? "no --type" : "--type " + c.flags.back();
    EXPECT_EQ(res.status, 0) << name << ": " << res.err;
    ASSERT_EQ(api.requests().size(), 1u) << name;
    EXPECT_EQ(api.requests()[0].rawQuery, c.query) << name;
  }
}

TEST(IdentityList, AllSendsTheSameKindAndLimitOnEveryPage) {
  FakeControlPlane api;
  api.on("GET", kIdentitiesPath, json(200, pageBody({summaryJson(nthId(1), "service-identity")}, "c1")));
  api.on("GET", kIdentitiesPath, json(200, pageBody({}, "c2")));
  api.on("GET", kIdentitiesPath, json(200, pageBody({summaryJson(nthId(3), "service-identity")})));
  auto res = runCli(listArgs({"--type", "service", "--limit", "2", "--all", "--output", "json"}));
  EXPECT_EQ(res.status, 0) << res.err;
  auto reqs = api.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].rawQuery, "kind=service-identity&limit=2");
  EXPECT_EQ(reqs[1].rawQuery, "cursor=c1&kind=service-identity&limit=2");
  EXPECT_EQ(reqs[2].rawQuery, "cursor=c2&kind=service-identity&limit=2");
  // The gathered items alone, in page order, without a next cursor.
  EXPECT_EQ(res.out,
            "{\n"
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
            "}\n");
}

TEST(IdentityList, OnePageInJsonKeepsItsCursor) {
  FakeControlPlane api;
  api.on("GET", kIdentitiesPath, json(200, pageBody({}, "c9")));
  auto res = runCli(listArgs({"--cursor", "c8", "--output", "json"}));
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "{\n  \"items\": [],\n  \"next_cursor\": \"c9\"\n}\n");
  EXPECT_EQ(api.requests()[0].rawQuery, "cursor=c8");
}

TEST(IdentityList, EmptyBodyIsAnEmptyList) {
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {{"text", kListHeader}, {"json", "{\n  \"items\": null\n}\n"}};
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kIdentitiesPath, json(200, ""));
    auto res = runCli({"--output", c.format, "identity", "list", "--domain", std::string(kDomain)});
    EXPECT_EQ(res.status, 0) << c.format << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.format;
  }
}

TEST(IdentityList, AllStopsOnALaterPageFailureAndPrintsNothing) {
  FakeControlPlane api;
  api.on("GET", kIdentitiesPath, json(200, pageBody({summaryJson(kPrincipal)}, "c1")));
  api.on("GET", kIdentitiesPath, testkit::problem(503, R"({"title":"Unavailable","status":503})"));
  auto res = runCli(listArgs({"--all"}));
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: Unavailable\n");
  EXPECT_EQ(res.out, "");
}

TEST(IdentityList, LocalFaultsComeBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"identity", "list", "--domain", "d-1", "--type", "robot"}, "ondrik: --domain: invalid UUID length: 3\n"},
      {listArgs({"--type", "robot"}), "ondrik: --type: \"robot\" is not a valid identity kind (want human|service)\n"},
      {listArgs({"--type", " "}), "ondrik: --type: \" \" is not a valid identity kind (want human|service)\n"},
      {{"identity", "list"}, "ondrik: required flag(s) \"domain\" not set\n"},
  });
}

const std::string kIdentityPath = kIdentitiesPath + "/" + std::string(kPrincipal);

TEST(IdentityGet, PrintsTheDetailRow) {
  struct Case {
    const char* name;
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
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kIdentityPath,
           json(200, R"({"created_at":"2026-06-19T13:41:52.5+02:00","display_name":"Jane Doe","domain_id":")" +
                         std::string(kDomain) + "\"," + c.email + R"("external_subject_pseudonym":"ps","id":")" +
                         std::string(kPrincipal) + R"(","kind":"user","updated_at":"2026-06-20T08:00:00Z"})"));
    // Identifiers in any accepted spelling go out canonical.
    auto res = runCli({"identity", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B", "--domain",
                       "{7D3C1E2A-4B5F-4A6B-9C8D-0E1F2A3B4C5D}"});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(api.requests().size(), 1u) << c.name;
  }
}

TEST(IdentityGet, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<testkit::Answer> answers;
    std::string err;
  };
  const std::vector<std::string> good{"identity", "get", std::string(kPrincipal), "--domain", std::string(kDomain)};
  const Case cases[] = {
      {"bad domain before the argument", {"identity", "get", "p", "--domain", "d"}, {},
       "ondrik: --domain: invalid UUID length: 1\n"},
      {"bad argument", {"identity", "get", "p-1", "--domain", std::string(kDomain)}, {},
       "ondrik: principal-id: invalid UUID length: 3\n"},
      {"no argument", {"identity", "get", "--domain", std::string(kDomain)}, {}, "ondrik: accepts 1 arg(s), received 0\n"},
      {"undecodable body", good, {json(200, R"({"id":7})")},
       "ondrik: identity: parse response: json: cannot unmarshal number into field IdentityDetail.id of type UUID\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    for (const auto& a : c.answers) api.on("GET", kIdentityPath, a);
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, 1) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    EXPECT_EQ(res.out, "") << c.name;
    EXPECT_EQ(api.requests().size(), c.answers.size()) << c.name;
  }
}

}  // namespace
}  // namespace ondrik
