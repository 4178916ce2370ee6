// action dispatch, list and get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/action/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using executiontest::executionJson;
using executiontest::kProject;
using executiontest::targetJson;
using testkit::json;

// Strings at namespace scope are initialised from top to bottom, so this one has to stay above
// kDispatchPath, which is built from it. The same path serves the list test, and with "/" and an
// id appended, the get test.
const std::string kExecutionsPath = "/v1/projects/" + std::string(kProject) + "/executions";
// The expected row comes from executionJson. Its created_at of 13:41:52.5+02:00 is shown in UTC
// with the fraction dropped, so 13:41 less two hours gives 11:41:52Z, while updated_at is already
// in UTC and stays as it is.
const std::string kTable =
    "ID                                    ACTION         TYPE     STATUS   TARGETS  CREATED_AT            UPDATED_AT\n"
    "00000000-0000-4000-8000-000000000007  restart-agent  builtin  started  3        2026-06-19T11:41:52Z  "
    "2026-06-19T12:00:00Z\n";
const std::string kDispatchPath = kExecutionsPath + ":dispatch";
// The three targets are identical, down to the node id, and the table still says 3: the column
// counts array entries, not distinct nodes.
const std::string kThreeTargets = executionJson({targetJson(), targetJson(), targetJson()});

// The project is written in upper case here while the expected paths use kProject, so a dispatch
// row matches its scripted answer only if the command puts the id in canonical form before
// building the path.
std::vector<std::string> dispatchArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"action", "dispatch", "--project", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B",
                                "--action", "restart-agent"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Both 200 and 202 lead to the same table. A 201 is treated as a failure although it is in the 2xx
// range: exit status 1, with the first 256 characters of the body quoted in the error.
TEST(ActionDispatch, SendsTheTargetAndTheGivenFieldsAndTakes202Or200) {
  const auto row = [](testkit::RowName name, std::vector<std::string> flags, int status, std::string body) {
    return testkit::RunCase{.name = name,
                            .args = dispatchArgs(std::move(flags)),
                            .answers = {{"POST", kDispatchPath, json(status, kThreeTargets)}},
                            .out = kTable,
                            .sent = {{.method = "POST", .path = kDispatchPath, .body = std::move(body)}}};
  };
  // A flag that is given is sent even when its value is empty or zero: --selector "" becomes
  // "selector":"" and --timeout-seconds 0 becomes 0. A timeout of -5 and the type HOOK go out
  // unchanged, so neither is checked or normalised locally. The node id does change, losing its
  // braces and upper-case digits.
  testkit::expectRuns({
      row("a node, identifier canonical", {"--node", "{00000000-0000-4000-8000-0000000000AA}"}, 202,
          R"({"action":"restart-agent","node_id":"00000000-0000-4000-8000-0000000000aa"})"),
      row("an empty selector counts as given", {"--selector", ""}, 200, R"({"action":"restart-agent","selector":""})"),
      row("timeout zero and the type as typed",
          {"--selector", "role=edge", "--timeout-seconds", "0", "--type", "HOOK"}, 202,
          R"({"action":"restart-agent","selector":"role=edge","timeout_seconds":0,"type":"HOOK"})"),
      row("a negative timeout", {"--selector", "s", "--timeout-seconds", "-5"}, 202,
          R"({"action":"restart-agent","selector":"s","timeout_seconds":-5})"),
      {.name = "201 is no success",
       .args = dispatchArgs({"--selector", "s"}),
       .answers = {{"POST", kDispatchPath, json(201, kThreeTargets)}},
       .status = 1,
       .err = "ondrik: HTTP 201: " + kThreeTargets.substr(0, 256) + "\n"},
  });
}

TEST(ActionDispatch, LocalFaultsInTheirOrderBeforeAnyRequest) {
  // Most rows hold more than one fault, so the exit status and message show which check runs
  // first. With "not-a-uuid" plus a selector, status 2 proves that exclusivity comes before
  // parsing. Exclusivity goes by presence, not content, so two empty values still clash, while a
  // lone empty --node gets as far as the parser and exits with 1. A bad project is reported ahead
  // of both.
  testkit::expectLocalFaults({
      {"both, before --node is parsed", dispatchArgs({"--node", "not-a-uuid", "--selector", "role=edge"}), 2,
       "ondrik: action dispatch: --node and --selector are mutually exclusive; supply exactly one\n"},
      {"both, the selector empty", dispatchArgs({"--node", "", "--selector", ""}), 2,
       "ondrik: action dispatch: --node and --selector are mutually exclusive; supply exactly one\n"},
      {"neither", dispatchArgs({}), 2, "ondrik: action dispatch: one of --node or --selector is required\n"},
      {"an empty node", dispatchArgs({"--node", ""}), 1, testkit::badUuidLine("--node", "")},
      {"the project first",
       {"action", "dispatch", "--project", "p", "--action", "a", "--node", "n", "--selector", "s"},
       1,
       testkit::badUuidLine("--project", "p")},
      {"required flags", {"action", "dispatch", "--node", "n"}, 1,
       "ondrik: required flag(s) \"action\", \"project\" not set\n"},
  });
}

TEST(ActionList, SendsTheFiltersAsTypedAndCountsTargets) {
  // The page carries a next_cursor, yet the expected output is kTable alone, so the table must not
  // print it.
  const std::string page = R"({"items":[)" + kThreeTargets + R"(],"next_cursor":"n"})";
  // Without filters the query has to be empty, not a list of blank parameters. With every filter
  // the parameters come out sorted by name, whatever the order of the flags, and the space in
  // "restart agent" is encoded as "+". The status "Weird" is passed on, so the command keeps no
  // list of valid states here.
  testkit::expectRuns({
      {.name = "no filters",
       .args = {"action", "list", "--project", std::string(kProject)},
       .answers = {{"GET", kExecutionsPath, json(200, page)}},
       .out = kTable,
       .sent = {{.method = "GET", .path = kExecutionsPath, .rawQuery = ""}}},
      {.name = "every filter",
       .args = {"action", "list", "--project", std::string(kProject), "--status", "Weird", "--action-name",
                "restart agent", "--limit", "2", "--cursor", "c1"},
       .answers = {{"GET", kExecutionsPath, json(200, page)}},
       .out = kTable,
       .sent = {{.method = "GET",
                 .path = kExecutionsPath,
                 .rawQuery = "action_name=restart+agent&cursor=c1&limit=2&status=Weird"}}},
  });
}

TEST(ActionGet, ReadsOneExecutionAndRefusesABadID) {
  const std::string id = "00000000-0000-4000-8000-000000000007";
  // The first row sets no sent list; the request is pinned by the scripted answer, which is keyed
  // to the full path with the id. In the second row the id "x" fails to parse, so no path can be
  // built from it.
  testkit::expectRuns({
      {.name = "one execution",
       .args = {"action", "get", "--project", std::string(kProject), "--id", id},
       .answers = {{"GET", kExecutionsPath + "/" + id, json(200, kThreeTargets)}},
       .out = kTable},
      {.name = "bad id, nothing sent",
       .args = {"action", "get", "--project", std::string(kProject), "--id", "x"},
       .status = 1,
       .err = testkit::badUuidLine("--id", "x")},
  });
}

}  // namespace
}  // namespace ondrik
