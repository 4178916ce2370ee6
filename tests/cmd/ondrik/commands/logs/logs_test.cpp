// logs query against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Checks how logs query turns its flags into a GET query string, how it prints the envelope, and
// which flag faults it reports. queryArgs supplies a valid command line that the tests extend or
// alter, and the testkit helpers run it and compare the result. The query text is compared as a
// whole, so the order of its parameters counts.
constexpr const char* kLogsDomain = testkit::kId;
const std::string kPath = std::string("/v1/domains/") + kLogsDomain + "/logs/query";

// Tests overwrite entries by position, 3 for the --domain value and 7 for the --from value, so new
// flags belong at the end.
std::vector<std::string> queryArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"logs", "query", "--domain", kLogsDomain, "--query", "{app=\"edge\"} |= \"err\"",
                                "--from", "2026-06-19T10:00:00.250000+02:00", "--to", "2026-06-19T09:00:00Z"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(LogsQuery, SendsTheWindowInItsOwnOffsetAndTheGivenOptionsAndPrintsTheEnvelope) {
  // Parameters are sorted by name: direction, end, limit, nodeId, query, start. The end time
  // therefore stands apart from the start, leaving room for limit and nodeId between them.
  const std::string window = "end=2026-06-19T09%3A00%3A00Z&";
  // The fraction .250000 is shortened to .25, and the offset is kept, with its plus sign sent as
  // %2B.
  const std::string rest = "query=%7Bapp%3D%22edge%22%7D+%7C%3D+%22err%22&start=2026-06-19T10%3A00%3A00.25%2B02%3A00";
  const auto sent = [](testkit::RowName name, std::vector<std::string> flags, std::string query) {
    return testkit::RunCase{.name = name,
                            .args = queryArgs(std::move(flags)),
                            .answers = {{"GET", kPath, json(200, R"({"body":"{\"data\":[]}","status_code":200})")}},
                            .out = "STATUS_CODE  BODY\n200          {\"data\":[]}\n",
                            .sent = {{.method = "GET", .path = kPath, .rawQuery = std::move(query)}}};
  };
  // An empty direction is left out, but a limit of 0 or -1 is sent when given. The node id, typed
  // in capitals without dashes, goes out dashed and in lower case.
  testkit::expectRuns({
      sent("the window alone, --from after --to", {}, window + rest),
      sent("an empty direction, a zero limit", {"--direction", "", "--limit", "0"}, window + "limit=0&" + rest),
      sent("every option", {"--direction", "forward", "--limit", "-1", "--node-id", "00000000000040008000000000000AAA"},
           "direction=forward&" + window + "limit=-1&nodeId=00000000-0000-4000-8000-000000000aaa&" + rest),
      {.name = "the envelope is printed as received",
       .args = {"--output", "json", "logs", "query", "--domain", kLogsDomain, "--query", "q", "--from",
                "2026-06-19T10:00:00Z", "--to", "2026-06-19T11:00:00Z"},
       .answers = {{"GET", kPath, json(200, R"({"body":"  bad query\n","status_code":400})")}},
       .out = "{\n  \"body\": \"  bad query\\n\",\n  \"status_code\": 400\n}\n"},
  });
}

// The first three rows each hold two faults, and the expected message shows which check wins:
// domain and start time before direction, direction before node id. Direction must match exactly,
// so a capital or a leading blank is refused.
TEST(LogsQuery, FlagFaultsAreInputValidationInTheirOrder) {
  std::vector<std::string> badDomain = queryArgs({"--direction", "up"});
  badDomain[3] = "d";
  std::vector<std::string> dateOnly = queryArgs({"--direction", "up"});
  dateOnly[7] = "2026-06-19";
  testkit::expectLocalFaults({
      {badDomain, testkit::notUuidLine("logs query", "--domain", "d")},
      {dateOnly,
       testkit::notTimeLine("logs query", "--from", "2026-06-19")},
      {queryArgs({"--direction", "Backward", "--node-id", "n"}),
       "ondrik: logs query: --direction must be one of backward, forward: \"Backward\"\n"},
      {queryArgs({"--direction", " forward"}),
       "ondrik: logs query: --direction must be one of backward, forward: \" forward\"\n"},
      {queryArgs({"--node-id", "n"}), testkit::notUuidLine("logs query", "--node-id", "n")},
  }, 2);
}

// The missing flags are named together in alphabetical order, without the domain, which was given.
TEST(LogsQuery, RequiredFlagsAreTheParsers) {
  FakeControlPlane api;
  auto res = runCli(api, {"logs", "query", "--domain", kLogsDomain});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.err, "ondrik: required flag(s) \"from\", \"query\", \"to\" not set\n");
}

}  // namespace
}  // namespace ondrik
