// cloud create, list, get, update and delete against the fake control plane:
// the JSON-object flags as sent, the order of the local checks, the pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/cloud/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using cloudtest::args;
using cloudtest::cloudJson;
using cloudtest::kCloudHeader;
using cloudtest::kCloudId;
using cloudtest::kCloudPath;
using cloudtest::kCloudRow;
using cloudtest::kCloudsPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs the cloud verbs through the command line and compares exit status, printed text and the
// requests a fake control plane recorded. createArgs supplies a complete create command, so that a
// case differs from its neighbours only in the JSON flags and the provider. Create, get and delete
// register their answers and call runCli themselves, while update and list build RunCase rows for
// expectRuns. Input that must be refused before anything is sent goes to expectLocalFaults.
std::vector<std::string> createArgs(const std::string& endpoint, const std::string& regionDefaults,
                                    const std::string& provider = "aws") {
  return {"cloud", "create", "--slug", "Prod_Account", "--display-name", "Prod account", "--provider", provider,
          "--external-id", "123456789012", "--endpoint", endpoint, "--region-defaults", regionDefaults};
}

TEST(CloudCreate, SendsTheParsedObjectsAndTheNormalisedProvider) {
  // The name only labels a failing assertion; body is compared as exact text, so key order and
  // spacing count.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // In the first case the second "zone" replaces "b" with "a", 2.5e3 is written back as 2500, and
  // " {} " loses its spaces. " AZURE " is trimmed and lower-cased to azure, while the slug
  // Prod_Account keeps its capitals. 9007199254740993 is 2^53 + 1, which a double can't hold, so
  // it goes out as 9007199254740992.
  const Case cases[] = {
      {"nested values, keys sorted, a repeated key keeps its last value",
       createArgs(R"({"zone":"b","nested":{"y":[1,2.5e3,true,null],"x":"s"},"zone":"a"})", " {} "),
       R"({"display_name":"Prod account","endpoint":{"nested":{"x":"s","y":[1,2500,true,null]},"zone":"a"},)"
       R"("external_id":"123456789012","provider":"aws","region_defaults":{},"slug":"Prod_Account"})"},
      {"null is no object and goes out as null, distinct from {}", createArgs("null", " null\n", " AZURE "),
       R"({"display_name":"Prod account","endpoint":null,"external_id":"123456789012","provider":"azure",)"
       R"("region_defaults":null,"slug":"Prod_Account"})"},
      {"numbers are held in double precision", createArgs(R"({"big":9007199254740993,"small":1e-7})", "{}"),
       R"({"display_name":"Prod account","endpoint":{"big":9007199254740992,"small":1e-7},)"
       R"("external_id":"123456789012","provider":"aws","region_defaults":{},"slug":"Prod_Account"})"},
  };
  for (const auto& c : cases) {
    // A new fake for each case keeps the request count below down to this one run.
    FakeControlPlane api;
    api.on("POST", kCloudsPath, json(201, cloudJson(kCloudId, "prod")));
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, kCloudHeader + kCloudRow) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("POST", kCloudsPath);
    // This has to be an ASSERT, because the next lines read reqs[0] and would run past the end of
    // an empty list.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

// Rows with several bad values fix the order of the checks. With "[" in both objects and gcp as
// provider, only the provider is reported; with "[]" in both objects, only --endpoint is. The
// message for " gcp" keeps the leading space, although valid providers are accepted with spaces
// around them. The last row expects the missing flags in alphabetical order within one message.
TEST(CloudCreate, LocalFaultsSendNothing) {
  // This prefix names --endpoint, so the --region-defaults row spells out its own.
  const std::string invalid = "ondrik: --endpoint: invalid JSON object: ";
  testkit::expectLocalFaults({
      {"a provider outside the set, quoted as typed", createArgs("{}", "{}", " gcp"),
       "ondrik: --provider: \" gcp\" is not a valid Cloud provider (want aws|azure)\n"},
      {"the provider before the objects", createArgs("[", "[", "gcp"),
       "ondrik: --provider: \"gcp\" is not a valid Cloud provider (want aws|azure)\n"},
      {"a list", createArgs("[1]", "{}"), invalid + testkit::notAnObject("[1]") + "\n"},
      {"a string", createArgs(R"("x")", "{}"), invalid + testkit::notAnObject(R"("x")") + "\n"},
      {"a number", createArgs("1", "{}"), invalid + testkit::notAnObject("1") + "\n"},
      {"an empty value", createArgs("", "{}"), invalid + testkit::jsonFault("") + "\n"},
      {"an object followed by more text", createArgs("{} {}", "{}"), invalid + testkit::jsonFault("{} {}") + "\n"},
      {"malformed JSON", createArgs("{'a':1}", "{}"), invalid + testkit::jsonFault("{'a':1}") + "\n"},
      {"the endpoint before the region defaults", createArgs("[]", "[]"), invalid + testkit::notAnObject("[]") + "\n"},
      {"the region defaults by name", createArgs("{}", "true"),
       "ondrik: --region-defaults: invalid JSON object: " + testkit::notAnObject("true") + "\n"},
      {"required flags", {"cloud", "create", "--slug", "s", "--endpoint", "{}"},
       "ondrik: required flag(s) \"display-name\", \"external-id\", \"provider\", \"region-defaults\" not set\n"},
  });
}

// A flag that is given counts even when its value is empty or null, and a flag that is left out
// must not appear in the body. The server can thus tell "clear this field" from "leave it alone".
TEST(CloudUpdate, SendsOnlyTheGivenFields) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // The third case gives --region-defaults first, yet "endpoint" leads the body because keys are
  // sorted; inside the object, b:1, a:2, b:3 becomes a:2, b:3.
  const Case cases[] = {
      {{"--display-name", ""}, R"({"display_name":""})"},
      {{"--endpoint", "null"}, R"({"endpoint":null})"},
      {{"--region-defaults", R"({"b":1,"a":2,"b":3})", "--endpoint", "{}"}, R"({"endpoint":{},"region_defaults":{"a":2,"b":3}})"},
      {{"--region-defaults", "null", "--display-name", "New"}, R"({"display_name":"New","region_defaults":null})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The id is passed in braces and upper case, but the answer and the expected request use
    // kCloudPath, so the command has to normalise it to the plain lower-case form before building
    // the path.
    rows.push_back({.name = c.body,
                    .args = args({"cloud", "update", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"}, c.flags),
                    .answers = {{"PATCH", kCloudPath, json(200, cloudJson(kCloudId, "prod"))}},
                    .out = kCloudHeader + kCloudRow,
                    .sent = {{.method = "PATCH", .path = kCloudPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// Setting no field at all exits with 2, whereas a bad value exits with 1. The second row has both
// a bad id and a bad endpoint and expects only the id to be reported, which fixes the order of
// those checks.
TEST(CloudUpdate, LocalFaultsComeBeforeAnyRequest) {
  const std::string id(kCloudId);
  testkit::expectLocalFaults({
      {{"cloud", "update", id}, 2,
       "ondrik: cloud update: at least one of --display-name, --endpoint, --region-defaults must be set\n"},
      {{"cloud", "update", "nope", "--endpoint", "[]"}, 1, testkit::badUuidLine("id", "nope")},
      {{"cloud", "update", id, "--endpoint", ""}, 1,
       "ondrik: --endpoint: invalid JSON object: " + testkit::jsonFault("") + "\n"},
      {{"cloud", "update", id, "--display-name", "x", "--region-defaults", "[]"}, 1,
       "ondrik: --region-defaults: invalid JSON object: " + testkit::notAnObject("[]") + "\n"},
  });
}

TEST(CloudList, OnePageAsReceived) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string answer;
    std::string out;
  };
  // The page carries a cursor although --all isn't given, so the cases show what happens to a
  // cursor that isn't followed.
  const std::string page = R"({"items":[)" + cloudJson(kCloudId, "prod") + R"(],"next_cursor":"c2"})";
  // With no rows, the columns shrink to the width of their headings, which is why the empty page
  // can't reuse kCloudHeader. The JSON case keeps the +02:00 offset and the half second that the
  // table turns into 11:41:52Z, and it leaves out the unknown_key that cloudJson adds.
  const Case cases[] = {
      {"text shows the rows and never the cursor", {}, page, kCloudHeader + kCloudRow},
      {"an empty body is an empty page", {}, "", "ID  SLUG  PROVIDER  EXTERNAL_ID  DISPLAY_NAME  CREATED_AT\n"},
      {"json keeps the next cursor and the objects as received", {"--output", "json"}, page,
       "{\n"
       "  \"items\": [\n"
       "    {\n"
       "      \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
       "      \"display_name\": \"Prod account\",\n"
       "      \"endpoint\": {\n"
       "        \"region\": \"eu\"\n"
       "      },\n"
       "      \"external_id\": \"123456789012\",\n"
       "      \"id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
       "      \"provider\": \"aws\",\n"
       "      \"region_defaults\": null,\n"
       "      \"slug\": \"prod\",\n"
       "      \"updated_at\": \"2026-06-20T08:00:00Z\"\n"
       "    }\n"
       "  ],\n"
       "  \"next_cursor\": \"c2\"\n"
       "}\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = args({"cloud", "list"}, c.flags),
                    .answers = {{"GET", kCloudsPath, json(200, c.answer)}},
                    .out = c.out,
                    .sent = {{.method = "GET", .path = kCloudsPath}}});
  }
  // Both answers sit on the same method and path. The first page names cursor c1 and the second
  // has none, which ends the gathering. The header is expected once, and "dev" is padded to the
  // four characters of "prod" so that the columns line up across pages.
  rows.push_back(
      {.name = "--all gathers the rows of every page in one table",
       .args = {"cloud", "list", "--all"},
       .answers = {{"GET", kCloudsPath,
                    json(200, R"({"items":[)" + cloudJson(kCloudId, "prod") + R"(],"next_cursor":"c1"})")},
                   {"GET", kCloudsPath,
                    json(200, R"({"items":[)" + cloudJson("00000000-0000-4000-8000-000000000002", "dev") + "]}")}},
       .out = kCloudHeader + kCloudRow +
              "00000000-0000-4000-8000-000000000002  dev   aws       123456789012  Prod account  "
              "2026-06-19T11:41:52Z\n"});
  testkit::expectRuns(rows);
}

// Not found and the other failures: EveryVerb/VerbExchange.SharesTheFrameFailures.
TEST(CloudGet, PrintsTheRow) {
  FakeControlPlane api;
  // The answer is registered under the lower-case path only, so the urn:uuid: prefix and the
  // capitals in the argument must be gone by the time the request is made.
  api.on("GET", kCloudPath, json(200, cloudJson(kCloudId, "prod")));
  auto res = runCli(api, {"cloud", "get", "urn:uuid:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kCloudHeader + kCloudRow);
}

// --yes is given so that the bad identifier is the only reason left to refuse.
TEST(CloudDelete, AnIdentifierThatIsNoUuidSendsNothing) {
  testkit::expectLocalFaults({
      {{"--yes", "cloud", "delete", "not-a-uuid"}, testkit::badUuidLine("id", "not-a-uuid")},
  });
}

// Here --yes follows the verb, while the other delete rows put it in front; both positions have to
// work. Since success prints nothing, the recorded request is the only proof that the delete was
// sent.
TEST(CloudDelete, WithYesIsSilentOn204) {
  FakeControlPlane api;
  api.on("DELETE", kCloudPath, testkit::empty(204));
  auto res = runCli(api, {"cloud", "delete", std::string(kCloudId), "--yes"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(api.requests("DELETE", kCloudPath).size(), 1u);
}

}  // namespace
}  // namespace ondrik
