// resource create and resource adopt: the shared request step, its 201 and
// 202 answers, the progress line and the parameter values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/resource/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using resourcetest::kHeader;
using resourcetest::kProject;
using resourcetest::kProvisionedRow;
using resourcetest::kVersion;
using resourcetest::provisionedJson;
using resourcetest::resourcesPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::TempDir;

// The identifiers typed in other forms: they go out canonical.
std::vector<std::string> createArgs(std::vector<std::string> extra = {}) {
  // The project goes out in the path and the other two identifiers in the body, so the hyphenless,
  // braced and urn:uuid forms are checked against resourcesPath() and kCreateBody. The kind is
  // free text: its capitals and its space reach the body unchanged.
  std::vector<std::string> args{"resource", "create", "--project-id", "7D3C1E2A4B5F4A6B9C8D0E1F2A3B4C5D", "--kind",
                                "K8s Cluster", "--blueprint-version-id", "{11111111-2222-4333-8444-555555555555}",
                                "--cloud-credential-id", "urn:uuid:22222222-3333-4444-8555-666666666666"};
  // Extra flags follow a complete set of required ones, so a row adding --parameters gets past the
  // identifier checks and meets its own fault.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Adopting needs neither a Blueprint version nor a Cloud Credential, so just the project and kind
// are given. The kind "vm" matches the one in adoptedJson.
std::vector<std::string> adoptArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"resource", "adopt", "--project-id", std::string(kProject), "--kind", "vm"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Takes the answer by value and hands it back with the header added, so it can wrap a json() or
// problem() call inside a table row without a named variable.
testkit::Answer withLocation(testkit::Answer a, std::string location) {
  a.headers.emplace_back("Location", std::move(location));
  return a;
}

// Compared byte for byte, so keys must stay in alphabetical order with no whitespace. The origin
// comes from the verb, not from a flag. Because "parameters" sorts after "origin", other tests can
// cut the closing brace and append that member at the end.
const std::string kCreateBody =
    R"({"blueprint_version_id":"11111111-2222-4333-8444-555555555555",)"
    R"("cloud_credential_id":"22222222-3333-4444-8555-666666666666","kind":"K8s Cluster","origin":"provisioned"})";

// Crosses both accepted statuses with and without a Location header. The header decides whether
// the progress line is written, not the status: a 201 with Location gets the line, a 202 without
// it does not. The table and the request are the same in all four cases.
TEST(ResourceCreate, AcceptedAnswersAndTheProgressLine) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    std::string err;
  };
  // The line repeats the Location value as received, relative and with its ?view=phase query. It
  // is expected on standard error, so standard output holds the table alone.
  const std::string line =
      "resource accepted: poll /v1/resources/0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b?view=phase for broker phase "
      "progression\n";
  const Case cases[] = {
      {"202 with Location", withLocation(json(202, provisionedJson()), "/v1/resources/0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b?view=phase"),
       line},
      {"201 with Location", withLocation(json(201, provisionedJson()), "/v1/resources/0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b?view=phase"),
       line},
      {"201 without Location", json(201, provisionedJson()), ""},
      {"202 without Location", json(202, provisionedJson()), ""},
  };
  // Each case gets its own fake control plane, so the count of one request below covers a single
  // run.
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", resourcesPath(), c.answer);
    auto res = runCli(api, createArgs());
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    // An exact comparison: in the cases without Location the empty string also requires that
    // nothing else was written to standard error.
    EXPECT_EQ(res.err, c.err) << c.name;
    EXPECT_EQ(res.out, kHeader + kProvisionedRow) << c.name;
    auto reqs = api.requests("POST", resourcesPath());
    // An assertion that ends the test, because the next lines index reqs[0], which does not exist
    // when no request arrived.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    // One fixed body for all cases: the identifiers typed in other forms must have become
    // canonical, and without parameter flags there must be no "parameters" key.
    EXPECT_EQ(reqs[0].body, kCreateBody) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

// Inline text and file contents follow the same rules. Absent, empty and null values leave the key
// out, while an empty object is a value and is sent as {}. Whatever is sent has been decoded and
// written again, so whitespace disappears and keys come out sorted.
TEST(ResourceCreate, ParameterValuesAreOneJsonObject) {
  TempDir dir;
  // Line breaks, spaces and unsorted keys are deliberate: the request must carry
  // {"region":"eu-west-1","replicas":3}, which shows that the file is decoded and not copied into
  // the body.
  const std::string objectFile = dir.write("params.json", "{\"replicas\": 3,\n \"region\": \"eu-west-1\"}\n");
  // The spaces around null show that a file counts as null by its decoded value, not by an exact
  // match of its text.
  const std::string nullFile = dir.write("null.json", " null ");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string parameters;  // the member as sent; empty: the key is absent
  };
  // In the repeated-key row {"a":1,"b":0,"a":2} becomes {"a":2,"b":0}: the later value wins and
  // the key appears once. In the nested row the object's keys are sorted, but the array keeps its
  // order and its null element.
  const Case cases[] = {
      {"neither flag", {}, ""},
      {"empty inline text", {"--parameters", ""}, ""},
      {"inline null", {"--parameters", "null"}, ""},
      {"empty object", {"--parameters", "{}"}, R"("parameters":{})"},
      {"nested values as decoded",
       {"--parameters", R"({"tags":["a",1.5,true,null],"size":{"cpu":2},"name":"x"})"},
       R"("parameters":{"name":"x","size":{"cpu":2},"tags":["a",1.5,true,null]})"},
      {"a repeated key keeps its last value", {"--parameters", R"({"a":1,"b":0,"a":2})"}, R"("parameters":{"a":2,"b":0})"},
      {"object file", {"--parameters-file", objectFile}, R"("parameters":{"region":"eu-west-1","replicas":3})"},
      {"null file", {"--parameters-file", nullFile}, ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Builds the wanted body from kCreateBody by dropping its last "}" and adding a comma, the
    // member and a new "}". For {} the end reads "origin":"provisioned","parameters":{}}. An empty
    // c.parameters expects the plain body, with no such key.
    const std::string want = c.parameters.empty()
                                 ? kCreateBody
                                 : kCreateBody.substr(0, kCreateBody.size() - 1) + "," + c.parameters + "}";
    rows.push_back({.name = c.name,
                    .args = createArgs(c.flags),
                    .answers = {{"POST", resourcesPath(), json(201, provisionedJson())}},
                    .out = kHeader + kProvisionedRow,
                    .sent = {{.method = "POST", .path = resourcesPath(), .body = want}}});
  }
  testkit::expectRuns(rows);
}

// "-" is the file of that name in the working directory, never standard
// input, which here holds another object.
TEST(ResourceCreate, ADashNamesAFileNotStandardInput) {
  // One directory holds a file named "-", the other stays empty. Both are declared before the
  // table because its rows keep references to them.
  TempDir withDash;
  withDash.write("-", R"({"from":"file"})");
  TempDir withoutDash;
  struct Case {
    const char* name;
    const TempDir& cwd;
    int status;
    std::string err;
    std::string parameters;  // as sent; empty: no request
  };
  // The second row proves the point from the other side: if "-" meant standard input, that run
  // would find an object there and succeed instead of reporting that the file cannot be opened.
  const Case cases[] = {
      {"the file is read", withDash, 0, "", R"("parameters":{"from":"file"})"},
      {"no such file", withoutDash, 1, "ondrik: --parameters-file: open -: no such file or directory\n", ""},
  };
  // The working directory belongs to the whole process, so it is saved here and put back after
  // each run; otherwise later tests would start in a temporary directory.
  const auto cwd = std::filesystem::current_path();
  for (const auto& c : cases) {
    FakeControlPlane api;
    // An answer is registered just for the case that should send a request.
    if (!c.parameters.empty()) api.on("POST", resourcesPath(), json(201, provisionedJson()));
    // "-" is a relative name, so the change must come before the run, which resolves it against
    // the current directory.
    std::filesystem::current_path(c.cwd.path());
    // Standard input holds {"from":"stdin"} and the file {"from":"file"}, so the body sent tells
    // which of the two was read.
    auto res = testkit::runCliWith(api, createArgs({"--parameters-file", "-"}), {.stdinText = R"({"from":"stdin"})"});
    // Restored before any check, since a failing ASSERT_EQ below leaves the test at once and would
    // skip a later restore.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    auto reqs = api.requests("POST", resourcesPath());
    // An empty c.parameters marks the case that fails locally: no table, no request, and no body
    // to compare.
    if (c.parameters.empty()) {
      EXPECT_EQ(res.out, "") << c.name;
      EXPECT_TRUE(reqs.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, kCreateBody.substr(0, kCreateBody.size() - 1) + "," + c.parameters + "}") << c.name;
  }
}

// The identifier rows also fix the order of the checks: project, Blueprint version, Cloud
// Credential. The first row has three bad identifiers and expects the project's line alone; the
// second has a bad version and a bad credential and expects the version's.
TEST(ResourceCreate, LocalFaultsSendNothing) {
  TempDir dir;
  const std::string arrayFile = dir.write("array.json", "[1]");
  // Named but not written, so opening it must fail.
  const std::string missing = dir.file("missing.json");
  // The prefix tells where a fault arose. Content that is not one JSON object is reported under
  // "parameters:", whether it came inline or from a file; a file that cannot be opened or read is
  // reported under "--parameters-file:". The row with both flags names the missing file on
  // purpose: opening it would give the other message. Missing required flags are listed together
  // in alphabetical order, without --kind, which was given.
  testkit::expectLocalFaults({
      {"bad project first",
       {"resource", "create", "--project-id", "p", "--kind", "k", "--blueprint-version-id", "v",
        "--cloud-credential-id", "c"},
       1, testkit::badUuidLine("--project-id", "p")},
      {"bad Blueprint version",
       {"resource", "create", "--project-id", std::string(kProject), "--kind", "k", "--blueprint-version-id",
        "11111111-2222-4333-8444-55555555555g", "--cloud-credential-id", "c"},
       1, testkit::badUuidLine("--blueprint-version-id", "11111111-2222-4333-8444-55555555555g")},
      {"bad Cloud Credential",
       {"resource", "create", "--project-id", std::string(kProject), "--kind", "k", "--blueprint-version-id",
        std::string(kVersion), "--cloud-credential-id", "c"},
       1, testkit::badUuidLine("--cloud-credential-id", "c")},
      {"array", createArgs({"--parameters", "[]"}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::notAnObject("[]") + "\n"},
      {"number", createArgs({"--parameters", "42"}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::notAnObject("42") + "\n"},
      {"string", createArgs({"--parameters", R"("x")"}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::notAnObject(R"("x")") + "\n"},
      {"syntax error", createArgs({"--parameters", R"({"a":)"}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::jsonFault(R"({"a":)") + "\n"},
      {"trailing value", createArgs({"--parameters", "{} {}"}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::jsonFault("{} {}") + "\n"},
      {"array file", createArgs({"--parameters-file", arrayFile}),
       1, "ondrik: parameters: invalid JSON object: " + testkit::notAnObject("[1]") + "\n"},
      {"missing file", createArgs({"--parameters-file", missing}),
       1, "ondrik: --parameters-file: open " + missing + ": no such file or directory\n"},
      {"directory", createArgs({"--parameters-file", dir.path()}),
       1, "ondrik: --parameters-file: read " + dir.path() + ": is a directory\n"},
      {"both forms: the parser refuses before any file is read",
       createArgs({"--parameters", "{}", "--parameters-file", missing}),
       1, "ondrik: if any flags in the group [parameters parameters-file] are set none of the others can be; "
       "[parameters parameters-file] were all set\n"},
      {"required flags together", {"resource", "create", "--kind", "k"},
       1, "ondrik: required flag(s) \"blueprint-version-id\", \"cloud-credential-id\", \"project-id\" not set\n"},
  });
}

// A run can fail after the request was sent, and then the progress line must not appear. The rows
// therefore carry a Location header, which would produce that line on success.
TEST(ResourceCreate, AnswersThatFail) {
  std::vector<testkit::RunCase> rows;
  // An accepted empty body fails without the progress line.
  for (int status : {201, 202}) {
    // Both accepted statuses need a Resource in the body to print, so an empty one is an error
    // even though the server took the request.
    rows.push_back({.name = "empty " + std::to_string(status),
                    .args = createArgs(),
                    .answers = {{"POST", resourcesPath(), withLocation(json(status, ""), "/v1/resources/x")}},
                    .status = 1,
                    .err = "ondrik: resource create: empty response body\n"});
  }
  // Another status is the server's problem.
  rows.push_back(
      {.name = "422 problem",
       .args = createArgs({"--parameters", R"({"replicas":"three"})"}),
       .answers = {{"POST", resourcesPath(),
                    withLocation(
                        testkit::problem(422, R"({"title":"Unprocessable Entity","code":"parameter_schema_mismatch",)"
                                              R"("detail":"replicas must be an integer"})"),
                        "/v1/resources/x")}},
       .status = 1,
       .err = "ondrik: Unprocessable Entity (parameter_schema_mismatch): replicas must be an integer\n"});
  // The 422 row expects the problem document as title, code in parentheses, then detail. Its
  // parameters are a valid object with a wrong member type, so they pass the local check and the
  // refusal comes from the server.
  testkit::expectRuns(rows);
}

// Create would answer a 202 with Location by writing the progress line; the same answer is used
// here to show that adopt stays silent.
TEST(ResourceAdopt, SendsTheOriginAndNeverTheProgressLine) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  // An empty --external-ref counts as not given, so its key is left out instead of being sent as
  // "". When present it comes first, because the keys are sorted.
  const Case cases[] = {
      {"no external reference", {}, R"({"kind":"vm","origin":"adopted"})"},
      {"empty external reference", {"--external-ref", ""}, R"({"kind":"vm","origin":"adopted"})"},
      {"external reference",
       {"--external-ref", "arn:aws:ec2:eu-west-1:1:instance/i-1"},
       R"({"external_ref":"arn:aws:ec2:eu-west-1:1:instance/i-1","kind":"vm","origin":"adopted"})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The table is spelled out because column widths follow the contents: "vm" leaves KIND four
    // characters wide, where kHeader has room for "k8s-cluster". PHASE is blank since an adopted
    // Resource has no provisioning record.
    rows.push_back(
        {.name = c.name,
         .args = adoptArgs(c.flags),
         .answers = {{"POST", resourcesPath(),
                      withLocation(json(202, resourcetest::adoptedJson(resourcetest::kResource)), "/v1/resources/x")}},
         .out = "ID                                    PROJECT_ID                            KIND  ORIGIN   PHASE  "
                "CREATED_AT\n"
                "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  vm    adopted         "
                "2026-06-01T09:00:00Z\n",
         .sent = {{.method = "POST", .path = resourcesPath(), .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// Its exchange is create's: its failures name create.
// Its answer is read as create's, under create's path (the kit checks the
// failures the exchange shares).
TEST(ResourceAdopt, ReadsItsAnswerAsCreateDoes) {
  // Both messages would change if adopt got wording of its own: the empty body names "resource
  // create", not "resource adopt". The second row builds its text with an empty fault detail and
  // matches it as a prefix, so the decoder's own wording is not fixed here.
  testkit::expectRuns({
      {.name = "an empty body",
       .args = adoptArgs(),
       .answers = {{"POST", resourcesPath(), testkit::raw(202, "", "")}},
       .status = 1,
       .err = "ondrik: resource create: empty response body\n"},
      {.name = "an undecodable body",
       .args = adoptArgs(),
       .answers = {{"POST", resourcesPath(), testkit::json(202, "{")}},
       .status = 1,
       .err = "ondrik: " + testkit::parseResponse("resource", ""),
       .errPrefix = true},
  });
}

TEST(ResourceAdopt, ABadProjectIsRefusedLocally) {
  // The message names the flag and quotes the value as typed, in the same form as create's.
  testkit::expectLocalFaults({{{"resource", "adopt", "--project-id", "x", "--kind", "vm"},
                               testkit::badUuidLine("--project-id", "x")}});
}

}  // namespace
}  // namespace ondrik
