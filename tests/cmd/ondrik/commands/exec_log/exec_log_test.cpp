// exec-log list and get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/action/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using executiontest::executionJson;
using executiontest::kExecution;
using executiontest::kProject;
using executiontest::targetJson;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs the get and list verbs of exec-log through runCli against a scripted FakeControlPlane and
// compares what they print. A test builds its answer from executionJson and targetJson, registers
// it under one of the two paths built here, and then checks the exit status and the text. For get,
// the interest is how one output_ref per target becomes a table cell. For list, it is how a record
// becomes a row and which flags reach the query string.
const std::string kExecutionsPath = "/v1/projects/" + std::string(kProject) + "/executions";
const std::string kGetPath = kExecutionsPath + "/" + std::string(kExecution);

// The fake server lives only as long as this call, so a caller gets the run's result but can't
// look at the requests afterwards. Tests that check a query need their own FakeControlPlane, as
// the list test has.
testkit::RunResult getExecution(const std::string& body) {
  FakeControlPlane api;
  api.on("GET", kGetPath, json(200, body));
  return runCli(api, {"exec-log", "get", "--project", std::string(kProject), "--id", std::string(kExecution)});
}

TEST(ExecLogGet, OneRowPerTargetWithItsOutputOrTheRecordInJson) {
  // The order here is the order of the rows expected below. The variants cover trailing newlines,
  // a carriage return, inline output without bytes, an archive with a checksum, with an empty
  // checksum and without bucket or key, a kind in the wrong case, and a target without an output
  // reference.
  const std::vector<std::string> targets = {
      targetJson(R"({"inline_bytes":"ZG9uZQoK","kind":"inline"})"),  // "done\n\n"
      targetJson(R"({"inline_bytes":"bGluZQ0K","kind":"inline"})"),  // "line\r\n"
      targetJson(R"({"kind":"inline"})"),
      targetJson(R"({"bucket":"exec-out","key":"runs/out.log","kind":"object_store","sha256":"ab12"})"),
      targetJson(R"({"bucket":"exec-out","key":"runs/out.log","kind":"object_store","sha256":""})"),
      targetJson(R"({"kind":"object_store"})"),
      targetJson(R"({"inline_bytes":"ZG9uZQoK","kind":"Inline"})"),
      targetJson(),
  };
  const std::vector<std::string> args{"exec-log", "get", "--project", std::string(kProject), "--id",
                                      std::string(kExecution)};
  // The execution's own columns are filled on the first row only; later targets are indented by 80
  // blanks, the widths of the five columns before OUTPUT (38 + 15 + 9 + 9 + 9). Both newlines
  // after "done" are dropped, but the carriage return after "line" stays and is shown as an
  // escape. An empty sha256 drops the parenthesis, and kinds are matched by exact case, so
  // "Inline" is unknown. In the JSON form the bytes stay in base64 and created_at keeps its +02:00
  // offset.
  testkit::expectRuns({
      {.name = "every kind of output",
       .args = args,
       .answers = {{"GET", kGetPath, json(200, executionJson(targets))}},
       .out = "ID                                    ACTION         TYPE     STATUS   TARGETS  OUTPUT\n"
              "00000000-0000-4000-8000-000000000007  restart-agent  builtin  started  8        done\n"
              "                                                                                line\\r\n"
              "                                                                                \n"
              "                                                                                archived: "
              "exec-out/runs/out.log (sha256:ab12)\n"
              "                                                                                archived: "
              "exec-out/runs/out.log\n"
              "                                                                                archived: /\n"
              "                                                                                <unknown:Inline>\n"
              "                                                                                <none>\n"},
      {.name = "no targets: one row with an empty output",
       .args = args,
       .answers = {{"GET", kGetPath, json(200, executionJson({}))}},
       .out = "ID                                    ACTION         TYPE     STATUS   TARGETS  OUTPUT\n"
              "00000000-0000-4000-8000-000000000007  restart-agent  builtin  started  0        \n"},
      {.name = "json is the record, not the table",
       .args = {"exec-log", "get", "--project", std::string(kProject), "--id", std::string(kExecution), "--output",
                "json"},
       .answers = {{"GET", kGetPath,
                    json(200, executionJson({targetJson(R"({"inline_bytes":"ZG9uZQoK","kind":"inline"})")}))}},
       .out = "{\n"
              "  \"action\": \"restart-agent\",\n"
              "  \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
              "  \"domain_id\": \"00000000-0000-4000-8000-000000000001\",\n"
              "  \"id\": \"00000000-0000-4000-8000-000000000007\",\n"
              "  \"project_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "  \"status\": \"started\",\n"
              "  \"targets\": [\n"
              "    {\n"
              "      \"created_at\": \"2026-06-19T10:00:00Z\",\n"
              "      \"node_id\": \"00000000-0000-4000-8000-000000000001\",\n"
              "      \"output_ref\": {\n"
              "        \"inline_bytes\": \"ZG9uZQoK\",\n"
              "        \"kind\": \"inline\"\n"
              "      },\n"
              "      \"status\": \"succeeded\",\n"
              "      \"updated_at\": \"2026-06-19T10:00:05Z\"\n"
              "    }\n"
              "  ],\n"
              "  \"type\": \"builtin\",\n"
              "  \"updated_at\": \"2026-06-19T12:00:00Z\"\n"
              "}\n"},
  });
}

TEST(ExecLogGet, InnerNewlinesAreShownNotObeyed) {
  // The search text starts in the TARGETS column: the count 1 is padded to seven characters and
  // followed by the two-blank gap, which makes eight blanks before the output.
  auto res = getExecution(executionJson({targetJson(R"({"inline_bytes":"Zmlyc3QKc2Vjb25kCg==","kind":"inline"})")}));
  EXPECT_EQ(res.status, 0) << res.err;
  // "first\nsecond\n": the trailing newline goes; the inner one is server
  // text in a table cell, written as an escape so the row stays one line.
  EXPECT_NE(res.out.find("1        first\\nsecond\n"), std::string::npos) << res.out;
}

TEST(ExecLogList, OneRowPerExecutionWithTheFiltersSent) {
  FakeControlPlane api;
  // The two records differ in what the table must tell apart: the first has two targets and the
  // default type, the second has none, another id and the type "hook". The body has no next
  // cursor.
  api.on("GET", kExecutionsPath,
         json(200, R"({"items":[)" + executionJson({targetJson(), targetJson()}) + "," +
                       executionJson({}, "00000000-0000-4000-8000-000000000008", "hook") + "]}"));
  auto res = runCli(api, {"exec-log", "list", "--project", std::string(kProject), "--status", "failed", "--limit", "0"});
  EXPECT_EQ(res.status, 0) << res.err;
  // TARGETS is the number of targets, not their output. Times are converted to UTC and cut to
  // whole seconds: 13:41:52.5+02:00 becomes 11:41:52Z.
  EXPECT_EQ(res.out,
            "ID                                    ACTION         TYPE     STATUS   TARGETS  CREATED_AT            "
            "UPDATED_AT\n"
            "00000000-0000-4000-8000-000000000007  restart-agent  builtin  started  2        2026-06-19T11:41:52Z  "
            "2026-06-19T12:00:00Z\n"
            "00000000-0000-4000-8000-000000000008  restart-agent  hook     started  0        2026-06-19T11:41:52Z  "
            "2026-06-19T12:00:00Z\n");
  // The size is asserted first because the next line indexes the first request. That query holds
  // the status filter alone: a limit of 0 is left out, not sent as limit=0.
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].rawQuery, "status=failed");
}

}  // namespace
}  // namespace ondrik
