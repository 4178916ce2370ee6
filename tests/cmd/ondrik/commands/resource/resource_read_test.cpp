// resource list, get and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/cmd/ondrik/commands/resource/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using resourcetest::adoptedJson;
using resourcetest::kHeader;
using resourcetest::kProject;
using resourcetest::kProvisionedRow;
using resourcetest::kResource;
using resourcetest::provisionedJson;
using resourcetest::resourcePath;
using resourcetest::resourcesPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// The bare family word is not an error: it exits with 0 and writes its text to standard output.
TEST(Resource, TheGroupNamesItsEndpoints) {
  const auto res = runCli({"resource"});
  EXPECT_EQ(res.status, 0) << res.err;
  // Looks for the path with its {project_id} placeholder left in. A substring search leaves the
  // surrounding wording free to change.
  EXPECT_NE(res.out.find("/v1/projects/{project_id}/resources"), std::string::npos) << res.out;
}

// One run fetches one page. The first row's answer offers the cursor "c2", yet a single request is
// expected, and the table does not mention the cursor; the json output keeps it.
TEST(ResourceList, OnePage) {
  const auto listArgs = [](std::vector<std::string> extra) {
    std::vector<std::string> args{"resource", "list", "--project-id", std::string(kProject)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The rows pass an empty query, so list must add no query parameters of its own.
  const auto get = [](std::string query) {
    return testkit::Sent{.method = "GET", .path = resourcesPath(), .rawQuery = std::move(query)};
  };
  // Columns are as wide as their longest cell or heading, plus two spaces. With "Ready" PHASE is
  // five wide, so the adopted row has five blanks there; with no items the headings stand two
  // spaces apart. An empty items array is a valid page, but an empty body is an error.
  testkit::expectRuns({
      {.name = "an empty phase for adopted resources",
       .args = listArgs({}),
       .answers = {{"GET", resourcesPath(),
                    json(200, fmt::format(R"({{"items":[{},{}],"next_cursor":"c2"}})", provisionedJson("Ready"),
                                          adoptedJson("00000000-0000-4000-8000-000000000002")))}},
       .out = "ID                                    PROJECT_ID                            KIND         ORIGIN       "
              "PHASE  CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  k8s-cluster  provisioned  "
              "Ready  2026-06-19T11:41:52Z\n"
              "00000000-0000-4000-8000-000000000002  7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  vm           adopted        "
              "     "
              "2026-06-01T09:00:00Z\n",
       .sent = {get("")}},
      {.name = "no items: the header alone",
       .args = listArgs({}),
       .answers = {{"GET", resourcesPath(), json(200, R"({"items":[]})")}},
       .out = "ID  PROJECT_ID  KIND  ORIGIN  PHASE  CREATED_AT\n",
       .sent = {get("")}},
      {.name = "an empty body is no page",
       .args = listArgs({}),
       .answers = {{"GET", resourcesPath(), json(200, "")}},
       .status = 1,
       .err = "ondrik: resource list: empty response body\n",
       .sent = {get("")}},
      {.name = "json keeps the next cursor",
       .args = listArgs({"--output", "json"}),
       .answers = {{"GET", resourcesPath(), json(200, R"({"items":[],"next_cursor":"c2"})")}},
       .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n",
       .sent = {get("")}},
  });
}

TEST(ResourceList, LocalFaultsSendNothing) {
  // The two faults differ in kind: a bad value exits with 1 and the "ondrik: " prefix, an unknown
  // flag with 2 and no prefix.
  testkit::expectLocalFaults({
      {"bad project", {"resource", "list", "--project-id", "nope"}, 1, testkit::badUuidLine("--project-id", "nope")},
      {"no --all", {"resource", "list", "--project-id", std::string(kProject), "--all"}, 2, "unknown flag: --all\n"},
  });
}

TEST(ResourceGet, PrintsTheRow) {
  FakeControlPlane api;
  // The answer is registered under the canonical path, while the identifier below is typed in
  // capitals without hyphens, so the row can be printed only if get rewrites it first.
  api.on("GET", resourcePath(), json(200, provisionedJson()));
  auto res = runCli(api, {"resource", "get", "0190A5B23C4D7E8F9A0B1C2D3E4F5A6B"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kHeader + kProvisionedRow);
  EXPECT_EQ(res.err, "");
}

TEST(ResourceGet, Failures) {
  // The identifier is a positional argument with no flag to name, so the message calls it "id".
  testkit::expectLocalFaults({{"bad identifier", {"resource", "get", "r-1"}, testkit::badUuidLine("id", "r-1")}});
}

// The status decides the outcome: 204 is silent, 202 writes the teardown line, and 200 is an error
// even with a valid Resource. Unlike create, a 202 may have an empty body, but a body that is
// present must decode.
TEST(ResourceDelete, AnswersAndTheTeardownLine) {
  // None of the answers below has a Location header, so the path in this line is made from the
  // identifier given, in its canonical form.
  const std::string teardown =
      "resource delete accepted: provisioned teardown queued, poll /v1/resources/0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b "
      "for phase progression\n";
  // The identifier goes out canonical, and the line names it so.
  const std::vector<std::string> args{"--yes", "resource", "delete", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"};
  const testkit::Sent sent{.method = "DELETE", .path = resourcePath()};
  // Fills in what the rows share, the arguments and the one expected DELETE, so they differ in
  // answer, status and standard error. The failing rows expect that request too: these faults come
  // after sending.
  auto answered = [&](testkit::RowName name, testkit::Answer answer, int status, std::string err) {
    return testkit::RunCase{.name = std::move(name),
                            .args = args,
                            .answers = {{"DELETE", resourcePath(), std::move(answer)}},
                            .status = status,
                            .err = std::move(err),
                            .sent = {sent}};
  };
  // The 202 row with a Resource expects no table, so the body is checked but not printed. In the
  // last row the sample document is longer than 256 bytes, so the cut is really exercised.
  testkit::expectRuns({
      answered("204: silent", testkit::empty(204), 0, ""),
      answered("202 without a body", json(202, ""), 0, teardown),
      answered("202 with the Resource, not shown", json(202, provisionedJson("Deprovisioning")), 0, teardown),
      // The failures write no teardown line.
      answered("202 with a body that is not JSON", testkit::raw(202, "text/plain", "queued"), 1,
               testkit::parseResponseLine("resource", testkit::jsonFault("queued"))),
      // The line quotes the body's first 256 bytes.
      answered("200 is not accepted", json(200, provisionedJson()), 1,
               "ondrik: HTTP 200: " + provisionedJson().substr(0, 256) + "\n"),
  });
}

TEST(ResourceDelete, ABadIdentifierIsRefusedLocally) {
  // Here --yes follows the identifier, while the test above puts it before the family word; the
  // complaint is about the identifier, so the flag is accepted in both places.
  testkit::expectLocalFaults({{"identifier after --yes", {"resource", "delete", "not-a-uuid", "--yes"}, 1,
                               testkit::badUuidLine("id", "not-a-uuid")}});
}

}  // namespace
}  // namespace ondrik
