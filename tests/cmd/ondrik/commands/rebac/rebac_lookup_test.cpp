// rebac lookup-resources and lookup-subjects against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_authz.gen.h"
#include "tests/cmd/ondrik/commands/rebac/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using rebactest::kLookupResourcesPath;
using rebactest::kLookupSubjectsPath;
using rebactest::withOutput;
using testkit::json;

// The items stand out of alphabetical order on purpose: a client that sorted them would print p-1
// first and fail.
const std::string kTwoItems = R"({"correlation_id":"corr-5","items":["project:p-2","project:p-1"]})";

// Both verbs take the same answer and print the same single-column table, so one set of rows can
// cover them; they differ in path and body.
TEST(RebacLookup, SendsTheFlagsAndPrintsOneRowPerItemInOrder) {
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::string body;
  };
  // Values go out as typed: the leading space in " user:u-1" and the capital in "Read" both
  // survive. Dashes in flag names become underscores in the keys, so --resource-type is sent as
  // resource_type. The caveat object typed as b, a is sent as a, b, and its false value is kept.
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
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The correlation id corr-5 is part of the answer but not of the text output; it takes
    // --output json or yaml to see it.
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", c.path, json(200, kTwoItems)}},
                    .out = "OBJECT\nproject:p-2\nproject:p-1\n",
                    .sent = {{.method = "POST", .path = c.path, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// A complete lookup-subjects command with the extra flags at its end. Tests that are not about
// required flags start from here, so that those flags cannot be the cause of a failure.
std::vector<std::string> subjectsArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"rebac", "lookup-subjects", "--subject-type", "user", "--relation", "read",
                                "--resource", "project:p-1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// One verb is enough here, since the test above shows both printing the same table.
TEST(RebacLookup, OutputFormats) {
  struct Case {
    const char* name;
    const char* format;
    std::string answer;
    std::string out;
  };
  // Text cannot tell an empty list from an absent one, as both give the header alone, but JSON
  // shows an absent list as null. YAML puts the answer under rebaclookupresponse and drops the
  // underscore from correlation_id.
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
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = withOutput(c.format, subjectsArgs()),
                    .answers = {{"POST", kLookupSubjectsPath, json(200, c.answer)}},
                    .out = c.out});
  }
  testkit::expectRuns(rows);
}

// One row fails on the server's answer; the other three script no answer because they must end
// before a request.
TEST(RebacLookup, Failures) {
  // The decode error is worked out from the same text that the fake serves, so the two copies must
  // stay equal. The caveat message is written out in full, where the rebac check test compares its
  // prefix. Missing flags are listed alphabetically whatever their order in the command, and a
  // wrong context gives status 2 where a missing flag gives 1.
  testkit::expectRuns({
      {.name = "items of the wrong type",
       .args = subjectsArgs(),
       .answers = {{"POST", kLookupSubjectsPath, json(200, R"({"items":[1]})")}},
       .status = 1,
       .err = testkit::parseResponseLine("rebac",
                                         testkit::decodeFault<client::RebacLookupResponse>(R"({"items":[1]})"))},
      {.name = "bad caveat context",
       .args = subjectsArgs({"--caveat-context", "[1]"}),
       .status = 2,
       .err = "ondrik: caveat-context: not a valid JSON object: json: cannot "
              "unmarshal array into value of type map[string]interface {}\n"},
      {.name = "missing required flags",
       .args = {"rebac", "lookup-resources"},
       .status = 1,
       .err = "ondrik: required flag(s) \"relation\", \"resource-type\", \"subject\" not set\n"},
      {.name = "missing subject type",
       .args = {"rebac", "lookup-subjects", "--relation", "read", "--resource", "r"},
       .status = 1,
       .err = "ondrik: required flag(s) \"subject-type\" not set\n"},
  });
}

}  // namespace
}  // namespace ondrik
