// alert list, get, create, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::json;

// A plain C string converts implicitly to std::string, so it can stand directly in the argument
// lists below.
constexpr const char* kDomain = testkit::kId;
constexpr const char* kRule = "00000000-0000-4000-8000-000000000009";
// kRulePath is derived from this string, so the two must keep their order. Create and list use the
// collection path; update and delete use the path of the single rule.
const std::string kRulesPath = std::string("/v1/domains/") + kDomain + "/alert-rules";
const std::string kRulePath = kRulesPath + "/" + kRule;

// The threshold is inserted without quotes, so the caller's text becomes the JSON number literally
// and has to be valid JSON, such as "0.5" or "1000000". The signal holds a bare ">", which an
// answer may carry even though the command's own requests escape it.
std::string ruleJson(std::string_view threshold, bool enabled = true) {
  return fmt::format(R"({{"comparator":"gte","created_at":"2026-06-19T10:00:00Z","domain_id":"{}","enabled":{},)"
                     R"("id":"{}","name":"cpu-hot","severity":"critical","signal":"node_cpu > x","threshold":{},)"
                     R"("updated_at":"2026-06-19T10:00:00Z"}})",
                     kDomain, enabled ? "true" : "false", kRule, threshold);
}

const std::string kHeader = "NAME     SIGNAL        COMPARATOR  THRESHOLD  SEVERITY  ENABLED  ID\n";
// The widths 9 and 7 are the lengths of the headings THRESHOLD and ENABLED. "1e+06" is thus padded
// by four spaces before the two that separate columns. A value longer than its heading would widen
// the real column and no longer line up with kHeader.
std::string row(std::string_view threshold, std::string_view enabled = "true") {
  return fmt::format("cpu-hot  node_cpu > x  gte         {:<9}  critical  {:<7}  {}\n", threshold, enabled, kRule);
}

// The comparator " GTE " and the severity "Critical" are deliberately untidy: the expected bodies
// hold "gte" and "critical", so each successful create also checks trimming and lower-casing.
// Extra flags go at the end, and a repeated flag there overrides the earlier value, which the
// refusal rows rely on.
std::vector<std::string> createArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"alert", "create", "--domain", kDomain, "--name", "cpu-hot", "--signal",
                                "node_cpu > x", "--comparator", " GTE ", "--severity", "Critical"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The threshold has two spellings: 1000000 is sent in full in the body but printed as 1e+06 in the
// table. Leaving out --enabled leaves the key out of the body, whereas --enabled=false sends it.
// Even a 200 with a valid rule counts as a failure, since create accepts 201.
TEST(AlertCreate, NormalisesAndSendsEnabledOnlyWhenGivenAndTakesOnlyCreated) {
  const auto sent = [](std::string body) {
    return std::vector<testkit::Sent>{{.method = "POST", .path = kRulesPath, .body = std::move(body)}};
  };
  // The JSON writer escapes '>' as the API's other clients do.
  testkit::expectRuns({
      {.name = "a million, enabled left to the server",
       .args = createArgs({"--threshold", "1000000"}),
       .answers = {{"POST", kRulesPath, json(201, ruleJson("1000000"))}},
       .out = kHeader + row("1e+06"),
       .sent = sent(R"({"comparator":"gte","name":"cpu-hot","severity":"critical","signal":"node_cpu \u003e x",)"
                    R"("threshold":1000000})")},
      {.name = "one half, disabled",
       .args = createArgs({"--threshold", "0.5", "--enabled=false"}),
       .answers = {{"POST", kRulesPath, json(201, ruleJson("0.5"))}},
       .out = kHeader + row("0.5"),
       .sent = sent(R"({"comparator":"gte","enabled":false,"name":"cpu-hot","severity":"critical",)"
                    R"("signal":"node_cpu \u003e x","threshold":0.5})")},
      {.name = "200 is no success",
       .args = createArgs({"--threshold", "1"}),
       .answers = {{"POST", kRulesPath, json(200, ruleJson("1"))}},
       .status = 1,
       .err = "ondrik: HTTP 200: " + ruleJson("1").substr(0, 256) + "\n"},
  });
}

TEST(AlertCreate, RefusedBeforeAnythingIsSent) {
  std::vector<std::string> badDomain = createArgs({"--threshold", "1", "--comparator", "above"});
  // Index 3 is the value after "--domain" in createArgs, so inserting an argument ahead of it
  // would make this overwrite the wrong element.
  badDomain[3] = "acme";
  // The first rows carry two faults each to fix the order of checks: domain, then comparator, then
  // severity. Messages quote the value as typed, so " Above " keeps its spaces and capital. These
  // faults exit with 2, but NaN and -Inf pass flag parsing and fail only when the body is encoded,
  // which gives 1 and the "post:" prefix.
  testkit::expectLocalFaults({
      {badDomain, 2, testkit::notUuidLine("alert create", "--domain", "acme")},
      {createArgs({"--threshold", "1", "--comparator", " Above ", "--severity", "loud"}), 2,
       "ondrik: --comparator: \" Above \" is not a valid crossing direction (want gt|gte|lt|lte)\n"},
      {createArgs({"--threshold", "1", "--severity", "Loud"}), 2,
       "ondrik: --severity: \"Loud\" is not a valid severity (want info|warning|critical)\n"},
      // Not representable in JSON: the request is never built.
      {createArgs({"--threshold", "NaN"}), 1, "ondrik: alert create: post: json: unsupported value: NaN\n"},
      {createArgs({"--threshold", "-Inf"}), 1, "ondrik: alert create: post: json: unsupported value: -Inf\n"},
      {{"alert", "create", "--domain", kDomain}, 1,
       "ondrik: required flag(s) \"comparator\", \"name\", \"severity\", \"signal\", \"threshold\" not set\n"},
  });
}

TEST(AlertList, PrintsThePage) {
  // The rule is disabled and has a fractional threshold, so the row differs from the defaults of
  // row() in both columns.
  const std::string page = R"({"items":[)" + ruleJson("0.25", false) + R"(],"next_cursor":"n"})";
  testkit::expectRuns({{.name = "one page",
                        .args = {"alert", "list", "--domain", kDomain},
                        .answers = {{"GET", kRulesPath, json(200, page)}},
                        .out = kHeader + row("0.25", "false"),
                        .sent = {{.method = "GET", .path = kRulesPath, .rawQuery = ""}}}});
}

TEST(AlertUpdate, SendsOnlyTheGivenFields) {
  // The scripted answer is the same for each row: threshold 2 and enabled. The table therefore
  // shows what the server returned, not what was asked for; the "disabled" row still prints true.
  // What the flags did is visible in the sent body alone.
  const auto updated = [](testkit::RowName name, std::vector<std::string> flags, std::string body) {
    std::vector<std::string> args{"alert", "update", "--domain", kDomain, "--id", kRule};
    args.insert(args.end(), flags.begin(), flags.end());
    return testkit::RunCase{.name = name,
                            .args = std::move(args),
                            .answers = {{"PATCH", kRulePath, json(200, ruleJson("2"))}},
                            .out = kHeader + row("2"),
                            .sent = {{.method = "PATCH", .path = kRulePath, .body = std::move(body)}}};
  };
  // Presence decides what is sent, so an empty name and a zero threshold both appear in the body,
  // and an update without flags still sends "{}". Comparator and severity are normalised as in
  // create: "LT" becomes "lt" and " info" loses its space.
  testkit::expectRuns({
      updated("nothing", {}, "{}"),
      updated("disabled", {"--enabled=false"}, R"({"enabled":false})"),
      updated("empty name, zero threshold", {"--name", "", "--threshold", "0", "--comparator", "LT"},
              R"({"comparator":"lt","name":"","threshold":0})"),
      updated("severity, signal, enabled", {"--severity", " info", "--signal", "s", "--enabled"},
              R"({"enabled":true,"severity":"info","signal":"s"})"),
  });
}

// No row scripts an answer, so any request fails it.
TEST(AlertUpdate, RefusedBeforeAnythingIsSent) {
  // Unlike the helper in the test above, this one leaves --id to the row, so that a row can supply
  // a bad one.
  const auto refused = [](testkit::RowName name, std::vector<std::string> flags, int status, std::string err) {
    std::vector<std::string> args{"alert", "update", "--domain", kDomain};
    args.insert(args.end(), flags.begin(), flags.end());
    return testkit::RunCase{.name = name, .args = std::move(args), .status = status, .err = std::move(err)};
  };
  // The id is checked before the comparator, and the comparator before the severity. An empty
  // comparator counts as given and is refused, whereas an empty name is accepted. The infinite
  // threshold fails later, while the PATCH body is being encoded, hence status 1 and not 2.
  testkit::expectRuns({
      refused("bad id", {"--id", "x", "--comparator", "nope"}, 2,
              testkit::notUuidLine("alert update", "--id", "x")),
      refused("empty comparator", {"--id", kRule, "--comparator", "", "--severity", "nope"}, 2,
              "ondrik: --comparator: \"\" is not a valid crossing direction (want gt|gte|lt|lte)\n"),
      refused("infinite threshold", {"--id", kRule, "--threshold", "+Inf"}, 1,
              "ondrik: alert update: patch: json: unsupported value: +Inf\n"),
  });
}

TEST(AlertDelete, IsSilentOn204) {
  // The row expects no output although JSON is requested: a 204 has no body, so there is nothing
  // to format. The global flags stand ahead of the command words, which the parser has to accept.
  testkit::expectRuns({
      {.name = "204 says nothing whatever the output format",
       .args = {"--yes", "--output", "json", "alert", "delete", "--domain", kDomain, "--id", kRule},
       .answers = {{"DELETE", kRulePath, testkit::empty(204)}}},
  });
}

}  // namespace
}  // namespace ondrik
