// alert list, get, create, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_cases.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

constexpr const char* kDomain = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b";
constexpr const char* kRule = "00000000-0000-4000-8000-000000000009";
const std::string kRulesPath = std::string("/v1/domains/") + kDomain + "/alert-rules";
const std::string kRulePath = kRulesPath + "/" + kRule;

std::string ruleJson(std::string_view threshold, bool enabled = true) {
  return fmt::format(R"({{"comparator":"gte","created_at":"2026-06-19T10:00:00Z","domain_id":"{}","enabled":{},)"
                     R"("id":"{}","name":"cpu-hot","severity":"critical","signal":"node_cpu > x","threshold":{},)"
                     R"("updated_at":"2026-06-19T10:00:00Z"}})",
                     kDomain, enabled ? "true" : "false", kRule, threshold);
}

const std::string kHeader = "NAME     SIGNAL        COMPARATOR  THRESHOLD  SEVERITY  ENABLED  ID\n";
std::string row(std::string_view threshold, std::string_view enabled = "true") {
  return fmt::format("cpu-hot  node_cpu > x  gte         {:<9}  critical  {:<7}  {}\n", threshold, enabled, kRule);
}

std::vector<std::string> createArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"alert", "create", "--domain", kDomain, "--name", "cpu-hot", "--signal",
                                "node_cpu > x", "--comparator", " GTE ", "--severity", "Critical"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(AlertCreate, NormalisesAndSendsEnabledOnlyWhenGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
    std::string answerThreshold;
    std::string cell;
  };
  // The JSON writer escapes '>' as the API's other clients do.
  const Case cases[] = {
      {"a million, enabled left to the server", {"--threshold", "1000000"},
       R"({"comparator":"gte","name":"cpu-hot","severity":"critical","signal":"node_cpu \u003e x","threshold":1000000})",
       "1000000", "1e+06"},
      {"one half, disabled", {"--threshold", "0.5", "--enabled=false"},
       R"({"comparator":"gte","enabled":false,"name":"cpu-hot","severity":"critical","signal":"node_cpu \u003e x",)"
       R"("threshold":0.5})",
       "0.5", "0.5"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kRulesPath, json(201, ruleJson(c.answerThreshold)));
    auto res = runCli(createArgs(c.flags));
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, kHeader + row(c.cell)) << c.name;
    auto reqs = api.requests("POST", kRulesPath);
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
  }
}

TEST(AlertCreate, RefusedBeforeAnythingIsSent) {
  std::vector<std::string> badDomain = createArgs({"--threshold", "1", "--comparator", "above"});
  badDomain[3] = "acme";
  testkit::expectLocalFaults({
      {badDomain, 2, "ondrik: alert create: --domain must be a valid UUID: invalid UUID length: 4\n"},
      {createArgs({"--threshold", "1", "--comparator", " Above ", "--severity", "loud"}), 2,
       "ondrik: --comparator: \" Above \" is not a valid crossing direction (want gt|gte|lt|lte)\n"},
      {createArgs({"--threshold", "1", "--severity", "Loud"}), 2,
       "ondrik: --severity: \"Loud\" is not a valid severity (want info|warning|critical)\n"},
      // Not representable in JSON: the request is never built.
      {createArgs({"--threshold", "NaN"}), 1, "ondrik: alert create: post: json: unsupported value: NaN\n"},
      {createArgs({"--threshold", "-Inf"}), 1, "ondrik: alert create: post: json: unsupported value: -Inf\n"},
      {{"alert", "create", "--domain", kDomain}, 1,
       "ondrik: required flag(s) \"comparator\", \"name\", \"severity\", \"signal\", \"threshold\" not set\n"},
  });
}

TEST(AlertCreate, OnlyCreatedIsSuccess) {
  FakeControlPlane api;
  api.on("POST", kRulesPath, json(200, ruleJson("1")));
  auto res = runCli(createArgs({"--threshold", "1"}));
  EXPECT_EQ(res.status, 1);
  EXPECT_TRUE(res.err.starts_with("ondrik: HTTP 200: ")) << res.err;
  EXPECT_EQ(res.out, "");
}

TEST(AlertList, SendsTheLimitWheneverGiven) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--limit", "0"}, "limit=0"},
      {{"--limit", "-1", "--cursor", "c1"}, "cursor=c1&limit=-1"},
      {{"--cursor", ""}, ""},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", kRulesPath, json(200, R"({"items":[)" + ruleJson("0.25", false) + R"(],"next_cursor":"n"})"));
    std::vector<std::string> args{"alert", "list", "--domain", kDomain};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + row("0.25", "false"));
    ASSERT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(api.requests()[0].rawQuery, c.query);
  }
}

TEST(AlertUpdate, SendsOnlyTheGivenFields) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{"--enabled=false"}, R"({"enabled":false})"},
      {{"--name", "", "--threshold", "0", "--comparator", "LT"}, R"({"comparator":"lt","name":"","threshold":0})"},
      {{"--severity", " info", "--signal", "s", "--enabled"}, R"({"enabled":true,"severity":"info","signal":"s"})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("PATCH", kRulePath, json(200, ruleJson("2")));
    std::vector<std::string> args{"alert", "update", "--domain", kDomain, "--id", kRule};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, kHeader + row("2"));
    auto reqs = api.requests("PATCH", kRulePath);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
  }
}

TEST(AlertUpdate, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--id", "x", "--comparator", "nope"}, 2, "ondrik: alert update: --id must be a valid UUID: invalid UUID length: 1\n"},
      {{"--id", kRule, "--comparator", "", "--severity", "nope"}, 2,
       "ondrik: --comparator: \"\" is not a valid crossing direction (want gt|gte|lt|lte)\n"},
      {{"--id", kRule, "--threshold", "+Inf"}, 1, "ondrik: alert update: patch: json: unsupported value: +Inf\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    std::vector<std::string> args{"alert", "update", "--domain", kDomain};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto res = runCli(args);
    EXPECT_EQ(res.status, c.status) << c.err;
    EXPECT_EQ(res.err, c.err);
    EXPECT_TRUE(api.requests().empty());
  }
}

TEST(AlertDelete, RefusesWithoutYesBeforeTheFlagsAreParsed) {
  FakeControlPlane api;
  auto res = runCli({"alert", "delete", "--domain", "bad", "--id", "bad"});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: alert delete: refusing without --yes (destructive operation)\n");
  EXPECT_TRUE(api.requests().empty());
}

TEST(AlertDelete, SilentOn204WhateverTheOutputFormat) {
  FakeControlPlane api;
  api.on("DELETE", kRulePath, testkit::empty(204));
  auto res = runCli({"--yes", "--output", "json", "alert", "delete", "--domain", kDomain, "--id", kRule});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
}

// Each verb names itself when its answer does not parse.
TEST(AlertVerbs, StandardFailures) {
  constexpr auto kValue = testkit::VerbUnderTest::Reads::Value;
  const std::vector<testkit::VerbUnderTest> verbs = {
      {.args = {"alert", "list", "--domain", kDomain}, .method = "GET", .path = kRulesPath,
       .step = "alert list: get", .word = "alert list", .reads = kValue},
      {.args = {"alert", "get", "--domain", kDomain, "--id", kRule}, .method = "GET", .path = kRulePath,
       .step = "alert get", .word = "alert get", .reads = kValue},
      {.args = createArgs({"--threshold", "1"}), .method = "POST", .path = kRulesPath, .step = "alert create: post",
       .word = "alert create", .accepted = 201, .reads = kValue},
      {.args = {"alert", "update", "--domain", kDomain, "--id", kRule, "--threshold", "2"}, .method = "PATCH",
       .path = kRulePath, .step = "alert update: patch", .word = "alert update", .reads = kValue},
      {.args = {"--yes", "alert", "delete", "--domain", kDomain, "--id", kRule}, .method = "DELETE",
       .path = kRulePath, .step = "alert delete", .word = "alert delete", .accepted = 204,
       .reads = testkit::VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
