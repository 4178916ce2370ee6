// rebac lookup-resources and lookup-subjects against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/rebac/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using rebactest::kLookupResourcesPath;
using rebactest::kLookupSubjectsPath;
using rebactest::withOutput;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kTwoItems = R"({"correlation_id":"corr-5","items":["project:p-2","project:p-1"]})";

TEST(RebacLookup, SendsTheFlagsAndPrintsOneRowPerItemInOrder) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::string body;
  };
  const Case cases[] = {
      {"resources",
       kLookupResourcesPath,
       {"rebac", "lookup-resources", "--subject", " user:u-1", "--relation", "read", "--resource-type", "project"},
       R"({"relation":"read","resource_type":"project","subject":" user:u-1"})"},
      {"resources with a caveat context",
       kLookupResourcesPath,
       {"rebac", "lookup-resources", "--subject", "user:u-1", "--relation", "read", "--resource-type", "project",
        "--caveat-context", R"({"b":false,"a":"x"})"},
       R"({"caveat_context":{"a":"x","b":false},"relation":"read","resource_type":"project","subject":"user:u-1"})"},
      {"subjects",
       kLookupSubjectsPath,
       {"rebac", "lookup-subjects", "--subject-type", "user", "--relation", "Read", "--resource", "project:p-1"},
       R"({"relation":"Read","resource":"project:p-1","subject_type":"user"})"},
      {"subjects with a null caveat context",
       kLookupSubjectsPath,
       {"rebac", "lookup-subjects", "--subject-type", "user", "--relation", "read", "--resource", "project:p-1",
        "--caveat-context", "null"},
       R"({"caveat_context":null,"relation":"read","resource":"project:p-1","subject_type":"user"})"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", c.path, json(200, kTwoItems));
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "OBJECT\nproject:p-2\nproject:p-1\n") << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("POST", c.path);
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
  }
}

std::vector<std::string> subjectsArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"rebac", "lookup-subjects", "--subject-type", "user", "--relation", "read",
                                "--resource", "project:p-1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(RebacLookup, OutputFormats) {
  struct Case {
    const char* name;
    const char* format;
    std::string answer;
    std::string out;
  };
  const Case cases[] = {
      {"empty list: header alone", "text", R"({"correlation_id":"c","items":[]})", "OBJECT\n"},
      {"absent list: header alone", "text", R"({"correlation_id":"c"})", "OBJECT\n"},
      {"json carries the correlation id", "json", kTwoItems,
       "{\n"
       "  \"correlation_id\": \"corr-5\",\n"
       "  \"items\": [\n"
       "    \"project:p-2\",\n"
       "    \"project:p-1\"\n"
       "  ]\n"
       "}\n"},
      {"json of an absent list", "json", R"({"correlation_id":"c"})",
       "{\n"
       "  \"correlation_id\": \"c\",\n"
       "  \"items\": null\n"
       "}\n"},
      {"yaml", "yaml", kTwoItems,
       "rebaclookupresponse:\n"
       "  correlationid: corr-5\n"
       "  items:\n"
       "    - project:p-2\n"
       "    - project:p-1\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kLookupSubjectsPath, json(200, c.answer));
    auto res = runCli(withOutput(c.format, subjectsArgs()));
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
  }
}

TEST(RebacLookup, Failures) {
  const std::vector<std::string> resourcesArgs{"rebac", "lookup-resources", "--subject", "user:u-1", "--relation",
                                               "read", "--resource-type", "project"};
  struct Case {
    const char* name;
    std::string path;
    std::vector<testkit::Answer> answers;
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {"items of the wrong type", kLookupSubjectsPath, {json(200, R"({"items":[1]})")}, subjectsArgs(), 1,
       "ondrik: rebac: parse response: "},
      {"bad caveat context", kLookupSubjectsPath, {}, subjectsArgs({"--caveat-context", "[1]"}), 2,
       "ondrik: caveat-context: not a valid JSON object: "},
      {"missing required flags", kLookupResourcesPath, {}, {"rebac", "lookup-resources"}, 1,
       "ondrik: required flag(s) \"relation\", \"resource-type\", \"subject\" not set\n"},
      {"missing subject type", kLookupSubjectsPath, {},
       {"rebac", "lookup-subjects", "--relation", "read", "--resource", "r"}, 1,
       "ondrik: required flag(s) \"subject-type\" not set\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    for (const auto& a : c.answers) api.on("POST", c.path, a);
    auto res = runCli(c.args);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.err;
    EXPECT_TRUE(res.err.starts_with(c.err)) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

}  // namespace
}  // namespace ondrik
