// capability list and get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"

namespace ondrik {
namespace {

using testkit::json;

constexpr const char* kProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
// The expected table, JSON and query below spell this id out as literal text, so a change to
// testkit::kId would have to be repeated there.
constexpr const char* kNode = testkit::kId;
// The first operand is turned into a std::string because two C strings cannot be joined with +.
// List and get both read this one path.
const std::string kPath = std::string("/v1/projects/") + kProject + "/capabilities";

// `checksum` is the raw member text or empty for none.
std::string rowJson(const std::string& node, const std::string& status, const std::string& checksum = "") {
  // The checksum text is pasted straight after the opening brace, so it must bring its own
  // trailing comma, as in "binary_checksum":"3q2+7w==", and an empty argument leaves valid JSON.
  // The time has a fraction and an offset so that text and JSON output can be told apart.
  return R"({)" + checksum + R"("binary_version":"1.4.2","domain_id":"11111111-2222-4333-8444-555555555555",)"
         R"("node_id":")" + node + R"(","reported_at":"2026-06-19T13:41:52.9+02:00","status":")" + status + R"("})";
}

const std::string kCapabilityHeader = "NODE_ID                               DOMAIN_ID                             STATUS  "
                            "BINARY_VERSION  REPORTED_AT\n";
// The row for a drift status. The time is converted to UTC and its fraction dropped:
// 13:41:52.9+02:00 becomes 11:41:52Z, cut and not rounded up to 53.
const std::string kCapabilityRow = "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  drift   "
                         "1.4.2           2026-06-19T11:41:52Z\n";

std::vector<std::string> listArgs(std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"capability", "list", "--project-id", kProject};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A filter that is empty, zero or negative is left out of the query instead of being sent as such.
// The answer always carries a next cursor, which the table leaves out and the JSON output keeps.
TEST(CapabilityList, SendsOnlyTheFiltersGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string query;
  };
  // In the last case the flags are given as node, status, limit, cursor, but the query has its
  // keys in alphabetical order. The node id is lowered, and the blank in "c 1" is sent as a plus
  // sign.
  const Case cases[] = {
      {"none", {}, ""},
      {"empty filters and no paging", {"--node-id", "", "--status", "", "--limit", "0", "--cursor", ""}, ""},
      {"a negative limit", {"--limit", "-5"}, ""},
      {"all of them",
       {"--node-id", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B", "--status", "unknown", "--limit", "5", "--cursor", "c 1"},
       "cursor=c+1&limit=5&node_id=0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b&status=unknown"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = listArgs(c.flags),
                    .answers = {{"GET", kPath,
                                 json(200, "{\"items\":[" + rowJson(kNode, "drift") + "],\"next_cursor\":\"c2\"}")}},
                    // Text never shows the next cursor.
                    .out = kCapabilityHeader + kCapabilityRow,
                    .sent = {{.method = "GET", .path = kPath, .rawQuery = c.query}}});
  }
  // JSON is the page as received: the checksum as base64 where there is
  // one, no key where there is none.
  auto jsonArgs = listArgs();
  // --output is a root flag here and goes in front of "capability", so it is inserted at the start
  // and not passed to listArgs, which appends.
  jsonArgs.insert(jsonArgs.begin(), {"--output", "json"});
  // Unlike the table, JSON keeps reported_at with its fraction and its +02:00 offset. The first
  // item has a checksum and the second has none, so one run covers both shapes.
  rows.push_back(
      {.name = "json",
       .args = jsonArgs,
       .answers = {{"GET", kPath,
                    json(200, "{\"items\":[" + rowJson(kNode, "match", R"("binary_checksum":"3q2+7w==",)") + "," +
                                  rowJson(kNode, "drift") + "],\"next_cursor\":\"c2\"}")}},
       .out = "{\n  \"items\": [\n    {\n      \"binary_checksum\": \"3q2+7w==\",\n"
              "      \"binary_version\": \"1.4.2\",\n"
              "      \"domain_id\": \"11111111-2222-4333-8444-555555555555\",\n"
              "      \"node_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "      \"reported_at\": \"2026-06-19T13:41:52.9+02:00\",\n      \"status\": \"match\"\n    },\n"
              "    {\n      \"binary_version\": \"1.4.2\",\n"
              "      \"domain_id\": \"11111111-2222-4333-8444-555555555555\",\n"
              "      \"node_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
              "      \"reported_at\": \"2026-06-19T13:41:52.9+02:00\",\n      \"status\": \"drift\"\n    }\n  ],\n"
              "  \"next_cursor\": \"c2\"\n}\n"});
  testkit::expectRuns(rows);
}

// The first case has a bad project, node and status together and reports only the project; the
// second drops the project fault and reports the node. An id that does not parse ends with status
// 1, an unknown status word with 2.
TEST(CapabilityList, LocalFaultsInTheirOrder) {
  testkit::expectLocalFaults({
      {"the project first", {"capability", "list", "--project-id", "p", "--node-id", "n", "--status", "x"}, 1,
       testkit::badUuidLine("--project-id", "p")},
      {"then the node", listArgs({"--node-id", "n", "--status", "x"}), 1, testkit::badUuidLine("--node-id", "n")},
      // Compared exactly: no case folding, no trimming.
      {"capitalised", listArgs({"--status", "Match"}), 2, "ondrik: --status \"Match\": unknown capability status\n"},
      {"a blank in front", listArgs({"--status", " match"}), 2,
       "ondrik: --status \" match\": unknown capability status\n"},
      {"another word", listArgs({"--status", "ok"}), 2, "ondrik: --status \"ok\": unknown capability status\n"},
      {"the project is required", {"capability", "list"}, 1, "ondrik: required flag(s) \"project-id\" not set\n"},
  });
}

// Get reads the list path with a node_id filter and prints the first item: of drift and match,
// only drift appears. The id may be typed in capitals and inside braces, and the query carries it
// lowered and without them.
TEST(CapabilityGet, TheFirstRowOfTheNodeFilter) {
  testkit::expectRuns({
      {.name = "two rows",
       .args = {"capability", "get", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}", "--project-id", kProject},
       .answers = {{"GET", kPath,
                    json(200, "{\"items\":[" + rowJson(kNode, "drift") + "," + rowJson(kNode, "match") + "]}")}},
       .out = kCapabilityHeader + kCapabilityRow,
       .sent = {{.method = "GET", .path = kPath, .rawQuery = "node_id=0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b"}}},
  });
}

TEST(CapabilityGet, Failures) {
  // The message shows the id in lower case although these runs type it in capitals, so it is the
  // parsed id that is reported and not the argument.
  const std::string noRow = "ondrik: capability get: no capability row for node 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n";
  const std::vector<std::string> upper{"capability", "get", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B", "--project-id",
                                       kProject};
  // Builds a run that is answered with 200 but holds no row, which get must still turn into status
  // 1. The references it captures stay valid because the lambda is used only within this test.
  auto answered = [&](testkit::RowName name, std::string body) {
    return testkit::RunCase{.name = std::move(name),
                            .args = upper,
                            .answers = {{"GET", kPath, json(200, std::move(body))}},
                            .status = 1,
                            .err = noRow,
                            .sent = {{.method = "GET", .path = kPath}}};
  };
  // An empty array, a null and an empty body all mean that the node has no row. In the id faults
  // the flag is named with its dashes but the positional argument as plain "node-id", and the
  // project is checked before the node.
  testkit::expectRuns({
      answered("no visible row", R"({"items":[]})"),
      answered("null items", R"({"items":null})"),
      answered("an empty body", ""),
      {.name = "two arguments",
       .args = {"capability", "get", kNode, kNode, "--project-id", kProject},
       .status = 1,
       .err = "ondrik: accepts 1 arg(s), received 2\n"},
      {.name = "the project first",
       .args = {"capability", "get", "n", "--project-id", "p"},
       .status = 1,
       .err = testkit::badUuidLine("--project-id", "p")},
      {.name = "then the node",
       .args = {"capability", "get", "n", "--project-id", kProject},
       .status = 1,
       .err = testkit::badUuidLine("node-id", "n")},
  });
}

}  // namespace
}  // namespace ondrik
