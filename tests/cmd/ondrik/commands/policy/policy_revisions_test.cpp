// policy revisions list and get, policy diff and policy dry-run against the
// fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pkg/openapi/v1/client/area_projects.gen.h"
#include "tests/cmd/ondrik/commands/policy/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/ids.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using policytest::kHead;
using policytest::kPolicy;
using policytest::kProject;
using testkit::nthId;
using policytest::policyPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCliWith;

// "policy <words...> <policy-id> --project-id <p> <extra...>"
std::vector<std::string> policyArgs(std::vector<std::string> words, std::vector<std::string> extra = {}) {
  // The policy id comes straight after the command words. With two words, as in policy revisions
  // get, it sits at index 3, and a further positional argument has to be inserted at index 4.
  std::vector<std::string> args{"policy"};
  args.insert(args.end(), words.begin(), words.end());
  args.insert(args.end(), {std::string(kPolicy), "--project-id", std::string(kProject)});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Arguments run source first, but the members are written in alphabetical order, which puts
// source_cidr last. Doubled braces are fmt's way to write one literal brace. Ports are fixed at
// 443 to 443. Addresses are not checked here, so tests can pass short marks such as a or old to
// tell rules apart.
std::string rule(std::string_view src, std::string_view dst, std::string_view proto, std::string_view action) {
  return fmt::format(R"({{"action":"{}","destination_cidr":"{}","ports":{{"from":443,"to":443}},)"
                     R"("protocol":"{}","source_cidr":"{}"}})",
                     action, dst, proto, src);
}

// One revision; `parent` and `rules` are raw member texts (empty: none).
std::string revisionJson(std::string_view id, std::string_view parent, std::string_view rules) {
  // A parent or rules text that is not empty must end in a comma, because it is spliced in front
  // of another member: parent before policy_id, rules before selector. The creation time has an
  // offset and a fraction, so 12:00:00.25 at +02:00 has to appear as 10:00:00Z in the tables.
  return fmt::format(
      R"({{"correlation_id":"{}","created_at":"2026-06-02T12:00:00.25+02:00","created_by":"{}","id":"{}",{})"
      R"("policy_id":"{}",{}"selector":{{"destination":"role=db","source":"role=web"}}}})",
      nthId(9), nthId(8), id, parent, kPolicy, rules);
}

// Wide enough for a table where at least one row has a parent id. When none has, the PARENT_ID
// column shrinks to its heading, which is why the get case writes out a narrower header.
const std::string kRevisionHeader =
    "ID                                    POLICY_ID                             PARENT_ID                             "
    "RULE_COUNT  CREATED_AT\n";

// RULE_COUNT is the length of the rules list: two rules give 2, and the get case shows that a null
// list gives 0, just as a missing or empty one does. The page's cursor does not appear in the text
// table, and no second request follows it.
TEST(PolicyRevisions, ListAndGet) {
  const std::string listPath = policyPath() + "/revisions";
  // Three revisions in one page: the first has neither parent nor rules, the second has the first
  // as parent and two rules, and the third has an empty rules list.
  const std::string page =
      "{\"items\":[" + revisionJson(kHead, "", "") + "," +
      revisionJson(nthId(2), fmt::format(R"("parent_id":"{}",)", kHead),
                   "\"rules\":[" + rule("10.0.1.0/24", "10.0.2.0/24", "tcp", "allow") + "," +
                       rule("0.0.0.0/0", "10.0.2.0/24", "any", "deny") + "],") +
      "," + revisionJson(nthId(3), "", R"("rules":[],)") + "],\"next_cursor\":\"c2\"}";
  // The limit of -1 is there to be ignored: the row that uses these arguments expects an empty
  // query string.
  auto jsonListArgs = policyArgs({"revisions", "list"}, {"--limit", "-1"});
  jsonListArgs.insert(jsonListArgs.begin(), {"--output", "json"});
  const std::string getPath = policyPath() + "/revisions/" + std::string(kHead);
  auto getArgs = policyArgs({"revisions", "get"});
  // Index 4 is the place right after the policy id, so this becomes the revision argument. It is
  // kHead in braces, while getPath holds the plain form, so the request matches the scripted path
  // once the braces are gone.
  getArgs.insert(getArgs.begin() + 4, "{11111111-2222-4333-8444-555555555555}");
  testkit::expectRuns({
      // No parent prints "-"; no rules and an empty list both count 0.
      {.name = "list prints one page as received",
       .args = policyArgs({"revisions", "list"}),
       .answers = {{"GET", listPath, json(200, page)}},
       .out = kRevisionHeader +
              "11111111-2222-4333-8444-555555555555  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  -            "
              "                         0           2026-06-02T10:00:00Z\n"
              "00000000-0000-4000-8000-000000000002  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  "
              "11111111-2222-4333-8444-555555555555  2           2026-06-02T10:00:00Z\n"
              "00000000-0000-4000-8000-000000000003  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  -            "
              "                         0           2026-06-02T10:00:00Z\n",
       .sent = {{.method = "GET", .path = listPath}}},
      {.name = "list sends no paging by default and shows the cursor in json",
       .args = jsonListArgs,
       .answers = {{"GET", listPath, json(200, R"({"items":[],"next_cursor":"c2"})")}},
       .out = "{\n  \"items\": [],\n  \"next_cursor\": \"c2\"\n}\n",
       .sent = {{.method = "GET", .path = listPath, .rawQuery = ""}}},
      {.name = "get one revision",
       .args = getArgs,
       .answers = {{"GET", getPath, json(200, revisionJson(kHead, "", R"("rules":null,)"))}},
       .out = "ID                                    POLICY_ID                             PARENT_ID  RULE_COUNT  "
              "CREATED_AT\n"
              "11111111-2222-4333-8444-555555555555  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  -          0           "
              "2026-06-02T10:00:00Z\n",
       .sent = {{.method = "GET", .path = getPath}}},
  });
}

// Rows leave later inputs bad where they can, so the one reported proves the order: argument
// count, project, policy, then revisions. An empty --from counts as given, so it fails as a bad
// UUID and not as a missing flag. In the dry-run row the policy id is refused before /none is
// opened as a document.
TEST(PolicyRevisions, LocalFaultsInTheirOrder) {
  const std::string p(kPolicy), pr(kProject);
  testkit::expectLocalFaults({
      {"get takes two arguments", {"policy", "revisions", "get", p, "--project-id", "x"},
       "ondrik: accepts 2 arg(s), received 1\n"},
      {"the project first", {"policy", "revisions", "get", "x", "y", "--project-id", "x"},
       testkit::badUuidLine("--project-id", "x")},
      {"then the policy", {"policy", "revisions", "get", "x", "y", "--project-id", pr},
       testkit::badUuidLine("policy-id", "x")},
      {"then the revision", {"policy", "revisions", "get", p, "y", "--project-id", pr},
       testkit::badUuidLine("revision-id", "y")},
      {"list: the policy", {"policy", "revisions", "list", "x", "--project-id", pr},
       testkit::badUuidLine("policy-id", "x")},
      {"diff needs both revisions", {"policy", "diff", p, "--project-id", pr},
       "ondrik: required flag(s) \"from\", \"to\" not set\n"},
      {"diff: the policy before the revisions", {"policy", "diff", "x", "--project-id", pr, "--from", "", "--to", ""},
       testkit::badUuidLine("policy-id", "x")},
      {"diff: from before to", {"policy", "diff", p, "--project-id", pr, "--from", "", "--to", "t"},
       testkit::badUuidLine("--from", "")},
      {"diff: then to", {"policy", "diff", p, "--project-id", pr, "--from", std::string(kHead), "--to", "t"},
       testkit::badUuidLine("--to", "t")},
      {"dry-run: the policy before the document",
       {"policy", "dry-run", "x", "--project-id", pr, "--revision-yaml", "/none"},
       testkit::badUuidLine("policy-id", "x")},
  });
}

// CHANGE is padded to the 8 characters of "modified", so this header fits tables that have such a
// row. With no rows the column is as wide as its heading, and that case spells out its own header.
const std::string kDiffHeader = "CHANGE    SOURCE_CIDR  DESTINATION_CIDR  PROTOCOL  ACTION\n";

// Both revisions are sent in canonical form, as from_revision and to_revision, whatever the
// spelling typed. A null list in the answer counts as an empty one: the text table adds no rows
// for it, and yaml prints it as [].
TEST(PolicyDiff, Shapes) {
  const std::string diffPath = policyPath() + "/diff";
  // The before rule has "old" for both addresses, so a modified row built from the wrong side
  // would show at once.
  const std::string diff =
      "{\"added\":[" + rule("10.0.1.0/24", "10.0.2.0/24", "tcp", "allow") + "," +
      rule("10.0.3.0/24", "10.0.2.0/24", "udp", "log") + "],\"modified\":[{\"after\":" +
      rule("10.0.4.0/24", "10.9.0.0/16", "icmp", "deny") + ",\"before\":" + rule("old", "old", "tcp", "allow") +
      "}],\"removed\":[" + rule("0.0.0.0/0", "10.0.2.0/24", "any", "deny") + "]}";
  // The same revision twice is the server's to judge.
  const auto sameTwice = policyArgs({"diff"}, {"--from", std::string(kHead), "--to", std::string(kHead)});
  // Copied so that sameTwice stays as it is for the text row; the output flag is then put in front
  // of the command words.
  auto yamlArgs = sameTwice;
  yamlArgs.insert(yamlArgs.begin(), {"--output", "yaml"});
  // Shared by the two rows that compare a revision with itself. Both parameters are still sent
  // although their values are equal.
  const testkit::Sent sameTwiceSent{
      .method = "GET",
      .path = diffPath,
      .rawQuery =
          "from_revision=11111111-2222-4333-8444-555555555555&to_revision=11111111-2222-4333-8444-555555555555"};
  testkit::expectRuns({
      // Removed after added whatever the order received; modified shows the new form.
      {.name = "rows for added, removed and modified rules",
       .args = policyArgs({"diff"}, {"--from", "11111111222243338444555555555555", "--to",
                                     "URN:UUID:0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"}),
       .answers = {{"GET", diffPath, json(200, diff)}},
       .out = kDiffHeader + "added     10.0.1.0/24  10.0.2.0/24       tcp       allow\n"
                            "added     10.0.3.0/24  10.0.2.0/24       udp       log\n"
                            "removed   0.0.0.0/0    10.0.2.0/24       any       deny\n"
                            "modified  10.0.4.0/24  10.9.0.0/16       icmp      deny\n",
       .sent = {{.method = "GET",
                 .path = diffPath,
                 .rawQuery = "from_revision=11111111-2222-4333-8444-555555555555&to_revision=0190a5b2-3c4d-7e8f-9a0b-"
                             "1c2d3e4f5a6b"}}},
      {.name = "no changes",
       .args = sameTwice,
       .answers = {{"GET", diffPath, json(200, R"({"added":[],"modified":null,"removed":[]})")}},
       .out = "CHANGE  SOURCE_CIDR  DESTINATION_CIDR  PROTOCOL  ACTION\n",
       .sent = {sameTwiceSent}},
      // YAML keeps the former rule and the ports.
      {.name = "yaml",
       .args = yamlArgs,
       .answers = {{"GET", diffPath,
                    json(200, "{\"added\":[],\"modified\":[{\"after\":" + rule("a", "b", "tcp", "allow") +
                                  ",\"before\":" + rule("c", "d", "udp", "deny") + "}],\"removed\":null}")}},
       .out = "policydiff:\n"
              "  added: []\n"
              "  modified:\n"
              "    - after:\n"
              "        action: allow\n"
              "        destinationcidr: b\n"
              "        ports:\n"
              "          from: 443\n"
              "          to: 443\n"
              "        protocol: tcp\n"
              "        sourcecidr: a\n"
              "      before:\n"
              "        action: deny\n"
              "        destinationcidr: d\n"
              "        ports:\n"
              "          from: 443\n"
              "          to: 443\n"
              "        protocol: udp\n"
              "        sourcecidr: c\n"
              "  removed: []\n",
       .sent = {sameTwiceSent}},
  });
}

// The headings are wider than the counts printed under them in these tests, so one spacing serves
// the tables here without a narrower variant.
const std::string kDryRunHeader =
    "MATCHED_NODES  PEER_PAIRS_AFFECTED  RULES_ADDED  RULES_REMOVED  RULES_MODIFIED  UNREACHABLE_NODES\n";

// The diff is spliced in as raw JSON, so it must be a complete object. Three matched ids and a
// null unreachable list give the cells 3 and 0.
std::string dryRunJson(std::string_view diff) {
  return fmt::format(R"({{"matched_node_ids":["{}","{}","{}"],"peer_pairs_affected":1,"rule_diff":{},)"
                     R"("unreachable_node_ids":null}})",
                     nthId(1), nthId(2), nthId(3), diff);
}

// The YAML document is turned into a JSON body holding rules and selector alone, so display_name
// is dropped. Keys match in any case, as Rules and Action show, and a string left out is sent
// empty, like destination_cidr. A missing rules list goes out as null but a written empty one as
// [], so the server can tell the two apart.
TEST(PolicyDryRun, SendsTheDocumentFromAFileOrStandardInput) {
  testkit::TempDir dir;
  struct Case {
    const char* name;
    std::string input;  // a path or "-"
    std::string stdinText;
    std::string body;
  };
  const std::string doc =
      "selector: {source: role=web}\n"
      "display_name: ignored here\n"
      "Rules:\n"
      "  - {Action: allow, protocol: tcp, source_cidr: 10.0.1.0/24, ports: {from: 80, to: 8080}}\n";
  // The body is compared character for character, so key order counts: names run alphabetically at
  // each level, with rules before selector and action before destination_cidr.
  const std::string sent =
      R"({"rules":[{"action":"allow","destination_cidr":"","ports":{"from":80,"to":8080},"protocol":"tcp",)"
      R"("source_cidr":"10.0.1.0/24"}],"selector":{"destination":"","source":"role=web"}})";
  const std::string none = R"({"rules":null,"selector":{"destination":"","source":""}})";
  const Case cases[] = {
      {"a file", dir.write("candidate.yaml", doc), "", sent},
      {"standard input", "-", doc, sent},
      // Without rules: null rules and an empty selector; the server decides.
      {"no rules", "-", "display_name: x\n", none},
      {"an empty document", dir.write("empty.yaml", ""), "", none},
      {"an empty rules list", "-", "rules: []\n", R"({"rules":[],"selector":{"destination":"","source":""}})"},
  };
  // Each case gets a fresh control plane, so the requests recorded are its own and a count of one
  // is exact.
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", policyPath() + "/dry-run", json(200, dryRunJson(R"({"added":[],"modified":[],"removed":[]})")));
    auto res = runCliWith(api, policyArgs({"dry-run"}, {"--revision-yaml", c.input}), {.stdinText = c.stdinText});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    // Three matched ids, one peer pair, no rules in any of the three lists, and 0 for the null
    // unreachable list.
    EXPECT_EQ(res.out, kDryRunHeader + "3              1                    0            0              0       "
                                       "        0\n")
        << c.name;
    auto reqs = api.requests("POST", policyPath() + "/dry-run");
    // This has to be an ASSERT: with no recorded request, reqs[0] on the next lines would read
    // past the end. A failure here returns from the test and skips the cases that are left.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

// The rule lists have different lengths, 2 added, 3 removed and 1 modified, so swapped columns
// would show. The null list of matched nodes counts 0 and the single unreachable node counts 1,
// while peer_pairs_affected is already a number and is printed as received.
TEST(PolicyDryRun, CountsEveryList) {
  FakeControlPlane api;
  const std::string r = rule("a", "b", "tcp", "allow");
  // Numbered fmt fields let one rule text fill all the {0} places, and {1} takes the node id.
  api.on("POST", policyPath() + "/dry-run",
         json(200, fmt::format(R"({{"matched_node_ids":null,"peer_pairs_affected":12,)"
                               R"("rule_diff":{{"added":[{0},{0}],"modified":[{{"after":{0},"before":{0}}}],)"
                               R"("removed":[{0},{0},{0}]}},"unreachable_node_ids":["{1}"]}})",
                               r, nthId(4))));
  auto res = runCliWith(api, policyArgs({"dry-run"}, {"--revision-yaml", "-"}), {.stdinText = "rules: []\n"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kDryRunHeader + "0              12                   2            3              1       "
                                     "        1\n");
}

// The first three documents are refused before a request is made, so they script no answer. Their
// messages name the flag and then the stage that failed: reading, parsing or decoding. The action
// permit in the last one is not judged locally; it goes to the server, and the title and code of
// its 422 answer make up the error line.
TEST(PolicyDryRun, BadDocumentsAndAnswers) {
  // Builds a row that feeds the text through standard input and expects status 1, so the cases
  // differ in the document, the answer and the error line.
  auto fromStdin = [](testkit::RowName name, std::string text, std::vector<testkit::Route> answers, std::string err) {
    return testkit::RunCase{.name = std::move(name),
                            .args = policyArgs({"dry-run"}, {"--revision-yaml", "-"}),
                            .answers = std::move(answers),
                            .status = 1,
                            .err = std::move(err),
                            .opts = {.stdinText = std::move(text)}};
  };
  // The first input is 10 bytes of rules, a # sign, 1048576 filler characters and a newline,
  // 1048588 bytes in all. The filler sits in a YAML comment, so the size is the sole reason to
  // refuse it. For the sequence, the expected words come from decodeFault run on the same value in
  // JSON form, which ties the message to the request type's own decoder.
  testkit::expectRuns({
      // A cut document could still parse: it is refused whole.
      fromStdin("standard input over the limit", "rules: []\n#" + std::string(1048576, 'x') + "\n", {},
                "ondrik: --revision-yaml: read stdin: input exceeds the 1048576-byte limit\n"),
      fromStdin("a repeated key", "selector: {}\nrules: []\nselector: {}\n", {},
                "ondrik: --revision-yaml: parse: line 3: mapping key \"selector\" already defined at line 1\n"),
      fromStdin("a top level that is a sequence", "- rules\n", {},
                "ondrik: --revision-yaml: decode: " +
                    testkit::decodeFault<client::PolicyDryRunRequest>(R"(["rules"])") + "\n"),
      fromStdin("the server's verdict", "rules: [{action: permit}]\n",
                {{"POST", policyPath() + "/dry-run",
                  testkit::problem(422, R"({"title":"Unprocessable Entity","code":"invalid_action"})")}},
                "ondrik: Unprocessable Entity (invalid_action)\n"),
  });
}

}  // namespace
}  // namespace ondrik
