// secret list against the fake control plane.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_cases.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

constexpr const char* kProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
const std::string kSecretsPath = std::string("/v1/projects/") + kProject + "/secrets";

TEST(SecretList, OnePageOfNamesAndVersions) {
  FakeControlPlane api;
  api.on("GET", kSecretsPath,
         json(200, R"({"items":[{"name":"db/password","current_version":7},{"name":"tls key","current_version":12,)"
                   R"("value":"never shown"}],"next_cursor":"c2"})"));
  auto res = runCli({"secret", "list", "--project", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D", "--limit", "2", "--cursor",
                     "c1"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "NAME         CURRENT_VERSION\n"
            "db/password  7\n"
            "tls key      12\n");
  EXPECT_EQ(res.err, "");
  auto reqs = api.requests("GET", kSecretsPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].queryValue("limit"), std::optional<std::string>("2"));
  EXPECT_EQ(reqs[0].queryValue("cursor"), std::optional<std::string>("c1"));
  EXPECT_EQ(reqs[0].query.size(), 2u);
}

TEST(SecretList, Bodies) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"no items: the header alone", {}, R"({"items":[]})", 0, "NAME  CURRENT_VERSION\n", ""},
      {"json keeps the next cursor", {"--output", "json"}, R"({"items":[{"name":"a","current_version":1}],"next_cursor":"c2"})",
       0, "{\n  \"items\": [\n    {\n      \"current_version\": 1,\n      \"name\": \"a\"\n    }\n  ],\n"
          "  \"next_cursor\": \"c2\"\n}\n", ""},
      {"a body that is not the list", {}, R"({"items":{}})", 1, "",
       "ondrik: secret list: parse response: json: cannot unmarshal object into field "
       "ProjectSecretList.items of type []ProjectSecretRef\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kSecretsPath, json(200, c.body));
    std::vector<std::string> args{"secret", "list", "--project", kProject, "--limit", "-1", "--cursor", ""};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    auto reqs = api.requests("GET", kSecretsPath);
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].rawQuery, "") << c.name;
  }
}

TEST(SecretList, ABadProjectIsAnInputValidationError) {
  testkit::expectLocalFaults({
      {"malformed", {"secret", "list", "--project", "web"}, 2,
       "ondrik: secret list: --project must be a valid UUID: invalid UUID length: 3\n"},
      {"given empty", {"secret", "list", "--project", ""}, 2,
       "ondrik: secret list: --project must be a valid UUID: invalid UUID length: 0\n"},
      {"bad hex digit", {"secret", "list", "--project", "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5z"}, 2,
       "ondrik: secret list: --project must be a valid UUID: invalid UUID format\n"},
      {"not given at all: the parser's required-flag check", {"secret", "list"}, 1,
       "ondrik: required flag(s) \"project\" not set\n"},
      {"no --all", {"secret", "list", "--project", kProject, "--all"}, 2, "unknown flag: --all\n"},
  });
}

TEST(SecretList, TheProjectIsCheckedBeforeAnyClient) {
  auto res = runCli({"secret", "list", "--project", "web"}, {{"KORVANE_TOKEN", testkit::kUnset}, {"KORVANE_URL", testkit::kUnset}});
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(res.err, "ondrik: secret list: --project must be a valid UUID: invalid UUID length: 3\n");
}

TEST(SecretFamily, AloneItPrintsItsHelp) {
  auto res = runCli({"secret"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("/v1/projects/{projectId}/secrets"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find("  list"), std::string::npos) << res.out;
}

TEST(SecretList, StandardFailures) {
  testkit::expectStandardFailures({.args = {"secret", "list", "--project", kProject}, .method = "GET",
                                   .path = kSecretsPath, .step = "secret list: get", .word = "secret list",
                                   .reads = testkit::VerbUnderTest::Reads::Value});
}

}  // namespace
}  // namespace ondrik
