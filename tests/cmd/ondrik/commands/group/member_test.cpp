// group member add, list and remove against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/group/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using grouptest::kGroup;
using grouptest::kMemberPath;
using grouptest::kMembersPath;
using grouptest::kPrincipal;
using grouptest::membershipJson;
using grouptest::nthId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::pageBody;
using testkit::runCli;

const std::string kHeader = "GROUP                                 PRINCIPAL                             KIND  SOURCE\n";
const std::string kRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  user  manual\n";
const std::string kKindRefusal = " is not a valid principal kind (want user|service_identity|group)\n";

std::vector<std::string> addArgs(std::string kind, std::string source = "manual") {
  return {"group",  "member", "add", "--group", std::string(kGroup), "--principal", std::string(kPrincipal),
          "--kind", std::move(kind), "--source", std::move(source)};
}

std::vector<std::string> removeArgs(std::string kind) {
  return {"group", "member", "remove", "--group", std::string(kGroup), "--principal", std::string(kPrincipal),
          "--kind", std::move(kind)};
}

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
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kMembersPath, json(201, membershipJson(kPrincipal)));
    auto res = runCli(addArgs(c.kind, c.source));
    EXPECT_EQ(res.status, 0) << c.kind << ": " << res.err;
    EXPECT_EQ(res.out, kHeader + kRow) << c.kind;
    auto reqs = api.requests("POST", kMembersPath);
    ASSERT_EQ(reqs.size(), 1u) << c.kind;
    EXPECT_EQ(reqs[0].body, c.body) << c.kind;
  }
}

TEST(GroupMemberAdd, ChecksInOrderBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"group", "member", "add", "--group", "g", "--principal", "p", "--kind", "x", "--source", "x"},
       "ondrik: --group: invalid UUID length: 1\n"},
      {{"group", "member", "add", "--group", std::string(kGroup), "--principal", "p", "--kind", "x", "--source", "x"},
       "ondrik: --principal: invalid UUID length: 1\n"},
      {addArgs("service-identity", "x"), "ondrik: --kind: \"service-identity\"" + kKindRefusal},
      {addArgs("robot"), "ondrik: --kind: \"robot\"" + kKindRefusal},
      {addArgs("user", "ldap"), "ondrik: --source: \"ldap\" is not a valid Membership source (want manual|idp)\n"},
      {{"group", "member", "add", "--group", std::string(kGroup)},
       "ondrik: required flag(s) \"kind\", \"principal\", \"source\" not set\n"},
  });
}

TEST(GroupMemberList, PrintsEveryMemberWithoutPaging) {
  FakeControlPlane api;
  api.on("GET", kMembersPath,
         json(200, pageBody({membershipJson(kPrincipal), membershipJson(nthId(2), "service_identity", "idp")})));
  auto res = runCli({"group", "member", "list", "--group", std::string(kGroup)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "GROUP                                 PRINCIPAL                             KIND              SOURCE\n"
            "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  user              manual\n"
            "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  00000000-0000-4000-8000-000000000002  service_identity  idp\n");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].rawQuery, "");
}

TEST(GroupMemberList, AGroupWithoutMembers) {
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {{"text", "GROUP  PRINCIPAL  KIND  SOURCE\n"}, {"json", "{\n  \"items\": []\n}\n"}};
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kMembersPath, json(200, pageBody({})));
    auto res = runCli({"--output", c.format, "group", "member", "list", "--group", std::string(kGroup)});
    EXPECT_EQ(res.status, 0) << c.format << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.format;
  }
}

TEST(GroupMemberList, Failures) {
  testkit::expectLocalFaults({
      {"bad group", {"group", "member", "list", "--group", "nope"}, 1, "ondrik: --group: invalid UUID length: 4\n"},
      {"paging flags are not offered", {"group", "member", "list", "--group", std::string(kGroup), "--limit", "5"},
       2, "unknown flag: --limit\n"},
  });
}

TEST(GroupMemberRemove, RunsWithoutYesAndSendsTheKindAsAQuery) {
  struct Case {
    std::string kind;
    std::string query;
  };
  const Case cases[] = {{"user", "kind=user"}, {" Service_Identity ", "kind=service_identity"}, {"GROUP", "kind=group"}};
  for (const auto& c : cases) {
    for (const char* format : {"text", "json", "yaml"}) {
      FakeControlPlane api;
      api.on("DELETE", kMemberPath, testkit::empty(204));
      auto args = removeArgs(c.kind);
      args.insert(args.begin(), {"--output", format});
      auto res = runCli(args);
      EXPECT_EQ(res.status, 0) << c.kind << " / " << format << ": " << res.err;
      EXPECT_EQ(res.out, "") << c.kind << " / " << format;
      EXPECT_EQ(res.err, "") << c.kind << " / " << format;
      auto reqs = api.requests("DELETE", kMemberPath);
      ASSERT_EQ(reqs.size(), 1u) << c.kind;
      EXPECT_EQ(reqs[0].rawQuery, c.query) << c.kind;
      EXPECT_EQ(reqs[0].body, "") << c.kind;
    }
  }
}

TEST(GroupMemberRemove, Failures) {
  testkit::expectRuns({
      {.name = "hyphenated kind", .args = removeArgs("service-identity"), .status = 1,
       .err = "ondrik: --kind: \"service-identity\"" + kKindRefusal},
      {.name = "bad principal before the kind",
       .args = {"group", "member", "remove", "--group", std::string(kGroup), "--principal", "p", "--kind", "robot"},
       .status = 1, .err = "ondrik: --principal: invalid UUID length: 1\n"},
      {.name = "200 is not the accepted status", .args = removeArgs("user"),
       .answers = {{"DELETE", kMemberPath, json(200, "{}")}}, .status = 1, .err = "ondrik: HTTP 200: {}\n"},
  });
}

}  // namespace
}  // namespace ondrik
