// metrics query and metrics capacity against the fake control plane.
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

using testkit::json;

// Checks metrics query and metrics capacity from command line to request to printed table. For
// query, the tests fix the raw query string built from the flags, the one-row table made from the
// answer's envelope, and which bad flag is reported first. For capacity, they fix how numbers are
// shortened and how column widths follow the cells. Both commands read below the same domain id.
constexpr const char* kMetricsDomain = testkit::kId;
// The first piece is made a std::string because a literal and a character pointer cannot be joined
// with +.
const std::string kQueryPath = std::string("/v1/domains/") + kMetricsDomain + "/metrics/query";
const std::string kCapacityPath = std::string("/v1/domains/") + kMetricsDomain + "/capacity";

// Extra flags go after the fixed words, so the positions of those words do not shift. The fault
// test relies on this when it overwrites the domain value by index.
std::vector<std::string> metricsQueryArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"metrics", "query", "--domain", kMetricsDomain, "--query", "rate(x[5m])"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Keys come out in alphabetical order whatever the order of the flags, and reserved characters are
// percent-escaped: rate(x[5m]) becomes rate%28x%5B5m%5D%29, and the plus of an offset becomes %2B.
// A time keeps the offset it was typed with, so -05:30 stays, but +00:00 is written as Z. The node
// id loses its braces and its upper case.
TEST(MetricsQuery, SendsWhatIsGivenSortedAndEscapedInItsOwnOffset) {
  // Builds a row in which just the name, the flags and the expected query vary. The answer's body
  // member is itself JSON held in a string, and the BODY cell shows it with the escapes removed.
  const auto sent = [](testkit::RowName name, std::vector<std::string> flags, std::string query) {
    return testkit::RunCase{
        .name = name,
        .args = metricsQueryArgs(std::move(flags)),
        .answers = {{"GET", kQueryPath, json(200, R"({"body":"{\"status\":\"success\"}","status_code":200})")}},
        .out = "STATUS_CODE  BODY\n200          {\"status\":\"success\"}\n",
        .sent = {{.method = "GET", .path = kQueryPath, .rawQuery = std::move(query)}}};
  };
  // In the last row the 400 sits inside the envelope of a 200 answer, so it is printed as a cell
  // and does not turn into a failing exit.
  testkit::expectRuns({
      sent("the query alone", {}, "query=rate%28x%5B5m%5D%29"),
      sent("an instant with its offset, the fraction's zeros dropped", {"--time", "2026-06-19T10:00:00.500+02:00"},
           "query=rate%28x%5B5m%5D%29&time=2026-06-19T10%3A00%3A00.5%2B02%3A00"),
      sent("every flag; a step without a range still goes",
           {"--time", "2026-06-19T10:00:00Z", "--start", "2026-06-19T09:00:00-05:30", "--end",
            "2026-06-19T11:00:00+00:00", "--step", "5m", "--node-id", "{00000000-0000-4000-8000-0000000000AA}"},
           "end=2026-06-19T11%3A00%3A00Z&nodeId=00000000-0000-4000-8000-0000000000aa&query=rate%28x%5B5m%5D%29&"
           "start=2026-06-19T09%3A00%3A00-05%3A30&step=5m&time=2026-06-19T10%3A00%3A00Z"),
      {.name = "a backend error in the envelope is still success",
       .args = metricsQueryArgs({}),
       .answers = {{"GET", kQueryPath, json(200, R"({"body":"parse error: unexpected \"]\"","status_code":400})")}},
       .out = "STATUS_CODE  BODY\n400          parse error: unexpected \"]\"\n"},
  });
}

// Each row but the last also has a bad value in a later flag, which fixes the order domain, time,
// start, end, node-id. A date without a time and a time without an offset are both refused.
TEST(MetricsQuery, FlagFaultsAreInputValidationInTheirOrder) {
  std::vector<std::string> badDomain = metricsQueryArgs({"--time", "x"});
  // Index 3 is the value after --domain in the list that metricsQueryArgs builds.
  badDomain[3] = "d";
  testkit::expectLocalFaults({
      {badDomain, testkit::notUuidLine("metrics query", "--domain", "d")},
      {metricsQueryArgs({"--time", "2026-06-19", "--start", "x"}),
       testkit::notTimeLine("metrics query", "--time", "2026-06-19")},
      {metricsQueryArgs({"--start", "yesterday", "--end", "x"}),
       testkit::notTimeLine("metrics query", "--start", "yesterday")},
      {metricsQueryArgs({"--end", "2026-06-19T10:00:00", "--node-id", "n"}),
       testkit::notTimeLine("metrics query", "--end", "2026-06-19T10:00:00")},
      {metricsQueryArgs({"--node-id", "n"}), testkit::notUuidLine("metrics query", "--node-id", "n")},
  }, 2);
}

// Numbers use the fewest digits that identify them in single precision: 0.1 stays 0.1, where
// widening the float to double would show a long tail, and 1e7 prints as 1e+07 while 300 stays
// plain. Columns grow with their cells, so observability_ingest, 20 characters, sets the first
// width, and an empty list leaves the headings at their own widths.
TEST(MetricsCapacity, SinglePrecisionCellsInShortestForm) {
  testkit::expectRuns({
      {.name = "two dimensions",
       .args = {"metrics", "capacity", "--domain", kMetricsDomain},
       .answers = {{"GET", kCapacityPath,
                    json(200, R"({"dimensions":[)"
                              R"({"dimension":"nodes","ratio":0.1,"target":300,"unit":"count","used":30},)"
                              R"({"dimension":"observability_ingest","ratio":0.75,"target":1.5e7,)"
                              R"("unit":"bytes_per_second","used":1e7}],"sampled_at":"2026-06-19T10:00:00Z"})")}},
       .out = "DIMENSION             USED   TARGET   RATIO  UNIT\n"
              "nodes                 30     300      0.1    count\n"
              "observability_ingest  1e+07  1.5e+07  0.75   bytes_per_second\n"},
      {.name = "no dimensions: the header alone",
       .args = {"metrics", "capacity", "--domain", kMetricsDomain},
       .answers = {{"GET", kCapacityPath, json(200, R"({"dimensions":[],"sampled_at":"2026-06-19T10:00:00Z"})")}},
       .out = "DIMENSION  USED  TARGET  RATIO  UNIT\n"},
  });
}

}  // namespace
}  // namespace ondrik
