// state get against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_nodes.gen.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::json;

// Runs `state get` through the CLI harness and compares its output, errors and requests with
// literal expectations. A success case wraps a hand-built snapshot in a scripted answer for one
// GET, and stateArgs gives the command line that should cause it. The rows differ mainly in the
// bucket text spliced into the snapshot, which decides what the three text sections show. The
// failure rows cover flag faults, which need no answer, and an answer that cannot be decoded as a
// snapshot.
constexpr const char* kNode = testkit::kId;
const std::string kPath = std::string("/v1/nodes/") + kNode + "/state";

// Root flags must come first, so the command words are appended to them: {"--output", "json"}
// gives `--output json state get --node ...`. The node is typed in upper case while the expected
// path is built from kId, so the request must carry kId's spelling whatever the user typed.
std::vector<std::string> stateArgs(std::vector<std::string> root = {}) {
  std::vector<std::string> args = root;
  args.insert(args.end(), {"state", "get", "--node", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"});
  return args;
}

// A snapshot with the given raw bucket members (empty: none).
std::string snapshotJson(const std::string& buckets) {
  // The buckets text is pasted straight after the reachability member, so a non-empty one must
  // start with its own comma, as in `,"state":{...}`.
  return R"({"bridge":{"relay":{"enabled":true,"listen_port":3478}},)"
         R"("peers":[{"mesh_ip":"100.64.0.2","node_id":"11111111-2222-4333-8444-555555555555","public_key":"pk"}],)"
         R"("policy":{"fingerprint":"AQID","revision_id":"22222222-3333-4444-8555-666666666666"},)"
         R"("reachability":{"changed_at":"2026-06-19T11:41:52Z","state":"reachable"})" +
         buckets + "}";
}

// The metadata keys are deliberately not in alphabetical order, so sorted output would fail. One
// entry has no workload_tag, and data is an empty list rather than an absent one.
const std::string kEntries =
    R"({"metadata":[{"key":"zone","value":"eu-west-1a","workload_tag":"infra"},{"key":"agent.version","value":"1.4.2"}],)"
    R"("data":[],"reports":[{"key":"backup.last","value":"ok","workload_tag":"pg"}]})";
// An empty section prints its title and "(none)" without a column header.
const std::string kNone = "METADATA\n  (none)\n\nDATA\n  (none)\n\nREPORTS\n  (none)\n";

TEST(StateGet, TextShowsTheBucketsSectionBySectionAndJsonTheWholeSnapshot) {
  // The same path serves as the scripted route and as the one expected request, so a row fails if
  // the command asks for anything else.
  const auto shown = [](testkit::RowName name, std::string body, std::string out,
                        std::vector<std::string> root = {}) {
    return testkit::RunCase{.name = name,
                            .args = stateArgs(std::move(root)),
                            .answers = {{"GET", kPath, json(200, std::move(body))}},
                            .out = std::move(out),
                            .sent = {{.method = "GET", .path = kPath}}};
  };
  // A column is as wide as its longest cell plus two spaces: "agent.version" has 13 characters, so
  // KEY takes 15. The last column is not padded, which is why a missing tag leaves the line ending
  // in the spaces after VALUE. A null state bucket, unlike an empty one, falls back to reports.
  testkit::expectRuns({
      // Each section aligned on its own; entries in the order received.
      shown("the state bucket", snapshotJson(R"(,"state":)" + kEntries),
            "METADATA\n"
            "KEY            VALUE       WORKLOAD_TAG\n"
            "zone           eu-west-1a  infra\n"
            "agent.version  1.4.2       \n"
            "\n"
            "DATA\n"
            "  (none)\n"
            "\n"
            "REPORTS\n"
            "KEY          VALUE  WORKLOAD_TAG\n"
            "backup.last  ok     pg\n"),
      // The state bucket wins even when it is empty.
      shown("both buckets", snapshotJson(R"(,"reports":)" + kEntries + R"(,"state":{"metadata":[],"data":null})"),
            kNone),
      shown("only reports", snapshotJson(R"(,"reports":{"reports":[{"key":"k","value":"v"}]},"state":null)"),
            "METADATA\n  (none)\n\nDATA\n  (none)\n\nREPORTS\nKEY  VALUE  WORKLOAD_TAG\nk    v      \n"),
      shown("no buckets", snapshotJson(""), kNone),
      shown("a null body", "null", kNone),
      // Everything text output leaves out; absent buckets and lists as null.
      shown("json", snapshotJson(R"(,"state":{"reports":[{"key":"k","value":"v"}]})"),
            "{\n  \"bridge\": {\n    \"relay\": {\n      \"assignments\": null,\n      \"enabled\": true,\n"
            "      \"listen_port\": 3478\n    }\n  },\n  \"peers\": [\n    {\n      \"mesh_ip\": \"100.64.0.2\",\n"
            "      \"node_id\": \"11111111-2222-4333-8444-555555555555\",\n      \"public_key\": \"pk\"\n    }\n  ],\n"
            "  \"policy\": {\n    \"fingerprint\": \"AQID\",\n"
            "    \"revision_id\": \"22222222-3333-4444-8555-666666666666\",\n    \"rules\": null\n  },\n"
            "  \"reachability\": {\n    \"changed_at\": \"2026-06-19T11:41:52Z\",\n    \"state\": \"reachable\"\n  },\n"
            "  \"reports\": null,\n  \"state\": {\n    \"data\": null,\n    \"metadata\": null,\n    \"reports\": [\n"
            "      {\n        \"key\": \"k\",\n        \"value\": \"v\"\n      }\n    ]\n  }\n}\n",
            {"--output", "json"}),
  });
}

// The flag faults run without a token: they come before any client.
TEST(StateGet, Failures) {
  // With the token unset, a command that built its client first would report the missing token
  // instead of the flag fault expected here.
  const testkit::RunOptions noToken{.env = {{"KORVANE_TOKEN", testkit::kUnset}}};
  // A bad value for --node ends with status 2, but leaving the flag out ends with status 1. For
  // "[1]", valid JSON of the wrong shape, the expected text comes from decoding the same body, so
  // the decoder's wording is not fixed here.
  testkit::expectRuns({
      {.name = "a malformed node, before any client",
       .args = {"state", "get", "--node", "abc"},
       .status = 2,
       .err = "ondrik: --node: \"abc\" is not a valid Node UUID\n",
       .opts = noToken},
      {.name = "an empty node",
       .args = {"state", "get", "--node", ""},
       .status = 2,
       .err = "ondrik: --node: \"\" is not a valid Node UUID\n",
       .opts = noToken},
      {.name = "a missing node",
       .args = {"state", "get"},
       .status = 1,
       .err = "ondrik: required flag(s) \"node\" not set\n",
       .opts = noToken},
      {.name = "not a snapshot",
       .args = stateArgs(),
       .answers = {{"GET", kPath, json(200, "[1]")}},
       .status = 1,
       .err = testkit::parseResponseLine("state", testkit::decodeFault<client::NodeStateSnapshot>("[1]"))},
  });
}

}  // namespace
}  // namespace ondrik
