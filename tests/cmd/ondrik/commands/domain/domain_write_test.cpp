// domain create, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using domaintest::domainJson;
using domaintest::kAcmeId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kAcmePath = "/v1/domains/" + std::string(kAcmeId);

TEST(DomainCreate, SendsTheFlagsUncheckedAndPrintsTheRow) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  const Case cases[] = {
      {"no description", {}, R"({"mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
      {"empty description", {"--description", ""}, R"({"mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
      {"description",
       {"--description", "tenant one"},
       R"({"description":"tenant one","mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", "/v1/domains", json(201, domainJson(kAcmeId, "acme")));
    std::vector<std::string> args{"domain", "create", "--slug", "Acme_Corp", "--display-name", "Acme Corp",
                                  "--mesh-cidr", "not a cidr"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out,
              "ID                                    SLUG  DISPLAY_NAME  CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  Acme Corp     2026-06-19T11:41:52Z\n")
        << c.name;
    auto reqs = api.requests("POST", "/v1/domains");
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

TEST(DomainCreate, Failures) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a malformed identifier in the answer", json(201, "{\"id\":\"nope\"}"), 1, "ondrik: domain: parse response: "},
      {"conflict problem", testkit::problem(409, R"({"title":"Conflict","code":"slug_taken"})"), 1,
       "ondrik: Conflict (slug_taken)\n"},
      {"200 is not the accepted status", json(200, domainJson(kAcmeId, "acme")), 1,
       "ondrik: HTTP 200: {\"created_at\""},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", "/v1/domains", c.answer);
    auto res = runCli({"domain", "create", "--slug", "a", "--display-name", "A", "--mesh-cidr", "10.0.0.0/8"});
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_TRUE(res.err.starts_with(c.err)) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

TEST(DomainCreate, RequiredFlagsAreReportedTogether) {
  FakeControlPlane api;
  auto res = runCli({"domain", "create", "--slug", ""});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: required flag(s) \"display-name\", \"mesh-cidr\" not set\n");
}

TEST(DomainCreate, NoTokenStopsBeforeAnyRequest) {
  FakeControlPlane api;
  auto res = runCli({"domain", "create", "--slug", "a", "--display-name", "A", "--mesh-cidr", "m"},
                    {{"KORVANE_TOKEN", testkit::kUnset}});
  EXPECT_EQ(res.status, 3);
  EXPECT_EQ(res.err,
            "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n");
  EXPECT_TRUE(api.requests().empty());
}

TEST(DomainUpdate, SendsOnlyTheGivenFields) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {{"--description", ""}, R"({"description":""})"},
      {{"--mesh-cidr", "10.1.0.0/16", "--display-name", ""}, R"({"mesh_cidr":"10.1.0.0/16","name":""})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("PATCH", kAcmePath, json(200, domainJson(kAcmeId, "acme")));
    std::vector<std::string> args{"domain", "update", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << res.err;
    auto reqs = api.requests("PATCH", kAcmePath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
  }
}

TEST(DomainUpdate, LocalFaultsComeBeforeAnyRequest) {
  testkit::expectLocalFaults({
      {{"domain", "update", std::string(kAcmeId)},
       2,
       "ondrik: domain update: at least one of --display-name, --description, --mesh-cidr must be set\n"},
      {{"domain", "update", "nope"}, 1, "ondrik: id: invalid UUID length: 4\n"},
      {{"domain", "update", "nope", "--description", "x"}, 1, "ondrik: id: invalid UUID length: 4\n"},
  });
}

TEST(DomainDelete, RefusesWithoutYesBeforeLookingAtTheIdentifier) {
  testkit::expectLocalFaults({
      {{"domain", "delete", std::string(kAcmeId)}, "ondrik: domain delete: refusing without --yes (destructive operation)\n"},
      {{"domain", "delete", "not-a-uuid"}, "ondrik: domain delete: refusing without --yes (destructive operation)\n"},
      {{"domain", "delete"}, "ondrik: accepts 1 arg(s), received 0\n"},
      {{"--yes", "domain", "delete", "not-a-uuid"}, "ondrik: id: invalid UUID length: 10\n"},
  });
}

TEST(DomainDelete, WithYesIsSilentOn204) {
  FakeControlPlane api;
  api.on("DELETE", kAcmePath, testkit::empty(204));
  auto res = runCli({"domain", "delete", std::string(kAcmeId), "--yes"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
}

TEST(DomainDelete, A200IsAnUnexpectedStatus) {
  FakeControlPlane api;
  api.on("DELETE", kAcmePath, json(200, ""));
  auto res = runCli({"--yes", "domain", "delete", std::string(kAcmeId)});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: HTTP 200: unexpected response\n");
}

TEST(DomainDelete, TransportFailureCarriesThePath) {
  std::string url;
  {
    FakeControlPlane gone;
    url = gone.url();
  }
  auto res = runCli({"--yes", "domain", "delete", std::string(kAcmeId)}, {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}});
  EXPECT_EQ(res.status, 1);
  EXPECT_TRUE(res.err.starts_with("ondrik: domain delete: ")) << res.err;
  EXPECT_EQ(res.err.find("domain delete: delete"), std::string::npos) << res.err;
}

}  // namespace
}  // namespace ondrik
