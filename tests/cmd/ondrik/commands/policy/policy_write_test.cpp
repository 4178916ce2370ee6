// policy update (from standard input and from files) and policy delete
// against the fake control plane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pkg/openapi/v1/client/area_projects.gen.h"
#include "tests/cmd/ondrik/commands/policy/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using policytest::kPolicy;
using policytest::kProject;
using policytest::policyJson;
using policytest::policyPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::runCliWith;
using testkit::TempDir;

// Runs policy update and policy delete through the CLI against a fake server and checks the exit
// status, the output and the requests that arrived. Update cases pass a YAML document by standard
// input, file or pipe and compare the PATCH body with the JSON it should become; delete cases
// check the line written on standard error. Simple cases register a route, run the command and
// then read back the recorded requests. Table cases are turned into RunCase rows and handed to
// expectRuns. Documents that fail while being read, parsed or decoded end in status 1 with the
// failing stage named in the message.
const std::string kRow =
    "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  web   Web tier      11111111-2222-4333-8444-555555555555  "
    "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d  2026-06-19T11:41:52Z\n";

// The spec is passed on untouched as the flag's value: "-" selects standard input, and other text
// is taken as a path, even the empty string.
std::vector<std::string> updateArgs(const std::string& spec) {
  return {"policy", "update", std::string(kPolicy), "--project-id", std::string(kProject), "--revision-yaml", spec};
}

// The leading comment line must vanish on the way to JSON. The keys are deliberately not in
// alphabetical order, so comparing with kRevisionBody also pins the order in which the encoder
// writes them.
constexpr const char* kRevision =
    "# landed by the deploy job\n"
    "display_name: Web tier\n"
    "expected_revision_id: 11111111-2222-4333-8444-555555555555\n"
    "selector:\n"
    "  source: role=web\n"
    "  destination: role=db\n"
    "rules:\n"
    "  - action: allow\n"
    "    protocol: tcp\n"
    "    source_cidr: 10.0.1.0/24\n"
    "    destination_cidr: 10.0.2.0/24\n"
    "    ports: {from: 5432, to: 5432}\n";

// Compared byte for byte, so spacing and member order matter: object members come out sorted by
// name, while the rules array keeps the order of the document.
constexpr const char* kRevisionBody =
    R"({"display_name":"Web tier","expected_revision_id":"11111111-2222-4333-8444-555555555555",)"
    R"("rules":[{"action":"allow","destination_cidr":"10.0.2.0/24","ports":{"from":5432,"to":5432},)"
    R"("protocol":"tcp","source_cidr":"10.0.1.0/24"}],"selector":{"destination":"role=db","source":"role=web"}})";

TEST(PolicyUpdate, FromStandardInput) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string body;
  };
  // Absent top-level members are left out of the body, so empty input gives {}. Inside a rule the
  // text members are written even when absent: the last row sets only action and ports, yet
  // destination_cidr, protocol and source_cidr go out as empty strings. Its port range 9 to 1 is
  // sent reversed, as written.
  const Case cases[] = {
      {"a whole revision", kRevision, kRevisionBody},
      {"JSON is YAML too", R"({"rules": [], "display_name": "x"})", R"({"display_name":"x","rules":[]})"},
      {"empty input sends no members", "", "{}"},
      // The server judges the values; nothing is refused here.
      {"values are not checked", "rules: [{action: permit, ports: {from: 9, to: 1}}]\n",
       R"({"rules":[{"action":"permit","destination_cidr":"","ports":{"from":9,"to":1},"protocol":"","source_cidr":""}]})"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps the request count below at one per run instead of adding up
    // over the table.
    FakeControlPlane api;
    api.on("PATCH", policyPath(), json(200, policyJson(kPolicy, "web")));
    auto res = runCliWith(api, updateArgs("-"), {.stdinText = c.yaml});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    // Only the end is compared because the table's heading comes first. The sample's updated_at of
    // 13:41:52.75+02:00 is shown as 11:41:52Z, in UTC and with the fraction dropped.
    EXPECT_TRUE(res.out.ends_with(kRow)) << c.name << ": " << res.out;
    auto reqs = api.requests("PATCH", policyPath());
    // Must stop the test on a mismatch, since the next lines index the first request.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

TEST(PolicyUpdate, FilesAndPipesUpToTheDocumentLimit) {
  TempDir dir;
  // A document past the limit is refused whole, never cut: nothing is sent.
  std::string big = kRevision;
  // The 2 MiB tail is a YAML comment, so the document would still parse to the same revision if it
  // were cut at 1048576 bytes. Only the refusal and the absence of a request tell a reader that
  // checks the size from one that truncates.
  big += "# " + std::string(2 * 1048576, 'x') + "\n";
  const std::string path = dir.write("revision.yaml", big);
  {
    FakeControlPlane api;
    auto res = runCli(api, updateArgs(path));
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "ondrik: --revision-yaml: read " + path + ": input exceeds the 1048576-byte limit\n");
    EXPECT_TRUE(api.requests("PATCH", policyPath()).empty());
  }
  // A pipe (as process substitution gives) is read like a file.
  const std::string fifo = dir.path() + "/revision.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until someone opens it for reading, so the write needs its
  // own thread while the command runs on this one. Leaving the lambda's scope closes the stream,
  // which gives the reader its end of file.
  std::thread writer([&fifo] {
    std::ofstream w(fifo);
    w << kRevision;
  });
  FakeControlPlane api;
  api.on("PATCH", policyPath(), json(200, policyJson(kPolicy, "web")));
  auto res = runCli(api, updateArgs(fifo));
  // Joined before the assertions: an ASSERT that returned early with the thread still joinable
  // would end the whole process through std::terminate.
  writer.join();
  EXPECT_EQ(res.status, 0) << res.err;
  auto reqs = api.requests("PATCH", policyPath());
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, kRevisionBody);
}

// A bare "-" means standard input, so a file of that name is reachable only by a spelling such as
// "./-". The body must hold the file's text, which shows that the path was opened.
TEST(PolicyUpdate, AFileNamedDashNeedsAPath) {
  TempDir dir;
  dir.write("-", "display_name: from the file\n");
  const std::string cwd = std::filesystem::current_path().string();
  // The relative path resolves only from inside the temporary directory. The working directory
  // belongs to the whole process, so it is put back right after the run, before the checks on the
  // result can return early.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  FakeControlPlane api;
  api.on("PATCH", policyPath(), json(200, policyJson(kPolicy, "web")));
  auto res = runCli(api, updateArgs("./-"));
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  EXPECT_EQ(res.status, 0) << res.err;
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].body, R"({"display_name":"from the file"})");
}

TEST(PolicyUpdate, BadDocumentsSendNothing) {
  TempDir dir;
  // 17 bytes of prefix, 1048576 of filler and a newline make 1048594 bytes, 18 past the limit. The
  // excess again sits in a comment, so a cut document would parse.
  const std::string over = std::string("display_name: x\n#") + std::string(1048576, 'p') + "\n";
  struct Case {
    const char* name;
    std::string spec;
    std::string stdinText;
    std::string err;  // the whole line, or its start when it ends in "..."
  };
  // The word after the flag name tells which stage refused the document: open, read, parse,
  // normalise or decode. Decode rows build the expected text with decodeFault from the equivalent
  // JSON, so they follow the codec's wording. The NUL row passes the length 18 explicitly because
  // a string built from a bare literal would end at the NUL, which is the 16th byte and hence
  // column 16.
  const Case cases[] = {
      {"a repeated key", "-", "rules: []\ndisplay_name: x\nrules: []\n",
       "ondrik: --revision-yaml: parse: line 3: mapping key \"rules\" already defined at line 1\n"},
      {"standard input over the limit", "-", over,
       "ondrik: --revision-yaml: read stdin: input exceeds the 1048576-byte limit\n"},
      {"a syntax error", dir.write("broken.yaml", "rules: [\n"), "",
       "ondrik: --revision-yaml: parse: line 2, column 1: end of sequence flow not found\n"},
      {"nested past the parser's depth", "-", "rules: " + std::string(600, '['),
       "ondrik: --revision-yaml: parse: line 1: the document nests 500 levels deep, past the 499-level limit\n"},
      {"a NUL byte", "-", std::string("display_name: a\0b\n", 18),
       "ondrik: --revision-yaml: parse: line 1, column 16: control character 0x00 is not allowed\n"},
      {"an unquoted number as a key", "-", "1: x\n",
       "ondrik: --revision-yaml: normalise: line 1: mapping key 1 is an integer, not a string\n"},
      {"a quoted port", "-", "rules: [{ports: {from: \"80\", to: 80}}]\n",
       "ondrik: --revision-yaml: decode: " +
           testkit::decodeFault<client::PolicyUpdateRequest>(R"({"rules":[{"ports":{"from":"80","to":80}}]})") + "\n"},
      {"an unquoted number as the name", "-", "display_name: 123\n",
       "ondrik: --revision-yaml: decode: " +
           testkit::decodeFault<client::PolicyUpdateRequest>(R"({"display_name":123})") + "\n"},
      {"a malformed expected revision", "-", "expected_revision_id: \"\"\n",
       "ondrik: --revision-yaml: decode: " + testkit::uuidFault("") + "\n"},
      {"no such file", dir.path() + "/none.yaml", "",
       "ondrik: --revision-yaml: open " + dir.path() + "/none.yaml: no such file or directory\n"},
      {"the empty path", "", "", "ondrik: --revision-yaml: open : no such file or directory\n"},
      {"a directory", dir.path(), "", "ondrik: --revision-yaml: read " + dir.path() + ": is a directory\n"},
      // A device could block or never end; only regular files are read.
      {"not a regular file", "/dev/zero", "", "ondrik: --revision-yaml: read /dev/zero: not a regular file\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = updateArgs(c.spec),
                    .status = 1,
                    .err = c.err,
                    .opts = {.stdinText = c.stdinText}});
  }
  testkit::expectRuns(rows);
}

// Aliases may add to a document no more bytes than it may hold itself: a
// few lines that would expand to gigabytes are refused before anything is
// sent, and a document that repeats a rule or two still lands.
TEST(PolicyUpdate, AliasesAreBoundedInBytes) {
  // The source is only about 300 kB, so it passes the input limit, but 20000 aliases of a
  // 100000-byte text would expand to about 2 GB.
  std::string scalarBomb = "display_name: &name " + std::string(100000, 'n') + "\nrules:\n";
  for (int i = 0; i < 20000; ++i) scalarBomb += "  - *name\n";
  // Sequences and mappings in turn, each ten times the one before.
  std::string nestedBomb = "l0: &l0 {action: allow, protocol: tcp}\n";
  // Level n sits on line n + 1 and holds ten aliases of level n - 1, so l8 would stand for 10^8
  // copies of l0. Odd levels are sequences and even ones mappings, so both kinds of node have to
  // be counted.
  for (int level = 1; level <= 8; ++level) {
    const std::string prev = "*l" + std::to_string(level - 1);
    std::string items;
    for (int i = 0; i < 10; ++i) {
      if (i > 0) items += ", ";
      // Mapping entries need the distinct keys k0 to k9, because a repeated key is a parse error
      // of its own and would hide the alias limit.
      items += level % 2 == 1 ? prev : "k" + std::to_string(i) + ": " + prev;
    }
    nestedBomb += fmt::format("l{0}: &l{0} {1}{2}{3}\n", level, level % 2 == 1 ? "[" : "{", items,
                              level % 2 == 1 ? "]" : "}");
  }
  nestedBomb += "rules: *l8\n";
  // Covers both ways of reusing a node: merged with <<, and aliased whole. In the second rule its
  // own protocol udp beats the merged tcp, while action still comes from the merge. The top-level
  // base key is unknown to the request and does not reach the body.
  constexpr const char* kRepeated =
      "base: &allow {action: allow, protocol: tcp}\n"
      "rules:\n"
      "  - <<: *allow\n"
      "    source_cidr: 10.0.1.0/24\n"
      "  - <<: *allow\n"
      "    protocol: udp\n"
      "  - *allow\n";
  const std::string over = "ondrik: --revision-yaml: parse: line {}: aliases expand past the 1048576-byte limit\n";
  testkit::expectRuns({
      {.name = "one large text many times",
       .args = updateArgs("-"),
       .status = 1,
       .err = fmt::format(fmt::runtime(over), 13),
       .opts = {.stdinText = scalarBomb}},
      {.name = "nested sequences and mappings",
       .args = updateArgs("-"),
       .status = 1,
       .err = fmt::format(fmt::runtime(over), 6),
       .opts = {.stdinText = nestedBomb}},
      {.name = "a rule repeated",
       .args = updateArgs("-"),
       .answers = {{"PATCH", policyPath(), json(200, policyJson(kPolicy, "web"))}},
       .out = std::string("ID                                    SLUG  DISPLAY_NAME  HEAD_REVISION_ID                      "
                          "PROJECT_ID                            UPDATED_AT\n") + kRow,
       .sent = {{.method = "PATCH",
                 .path = policyPath(),
                 .body = R"({"rules":[{"action":"allow","destination_cidr":"","protocol":"tcp","source_cidr":"10.0.1.0/24"},)"
                         R"({"action":"allow","destination_cidr":"","protocol":"udp","source_cidr":""},)"
                         R"({"action":"allow","destination_cidr":"","protocol":"tcp","source_cidr":""}]})"}},
       .opts = {.stdinText = kRepeated}},
  });
}

TEST(PolicyUpdate, OrderOfChecks) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const std::string p(kPolicy), pr(kProject);
  // Rows carry later faults along with the one expected, so the message proves which check ran
  // first. The second has a bad project, a bad policy id and a missing file, and reports the
  // project; the third mends only the project and reports the policy id. The missing document wins
  // over the missing token with status 1, and a readable one lets the token failure through with
  // status 3.
  const Case cases[] = {
      {"required flags together", {"policy", "update", p}, {}, 1,
       "ondrik: required flag(s) \"project-id\", \"revision-yaml\" not set\n"},
      {"the project first", {"policy", "update", "x", "--project-id", "x", "--revision-yaml", "/none"}, {}, 1,
       testkit::badUuidLine("--project-id", "x")},
      {"then the policy id", {"policy", "update", "x", "--project-id", pr, "--revision-yaml", "/none"}, {}, 1,
       testkit::badUuidLine("policy-id", "x")},
      // The document is read before a client is asked for.
      {"then the document", {"policy", "update", p, "--project-id", pr, "--revision-yaml", "/none"},
       {{"KORVANE_TOKEN", testkit::kUnset}}, 1, "ondrik: --revision-yaml: open /none: no such file or directory\n"},
      {"then the client", {"policy", "update", p, "--project-id", pr, "--revision-yaml", "-"},
       {{"KORVANE_TOKEN", testkit::kUnset}}, 3,
       "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The same standard input goes to every row, though only the last one names "-" as its
    // document.
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .status = c.status,
                    .err = c.err,
                    .opts = {.env = c.env, .stdinText = "display_name: x\n"}});
  }
  testkit::expectRuns(rows);
}

TEST(PolicyUpdate, ServerVerdicts) {
  // The action permit passes the command unchecked, so the refusal has to come from the server;
  // title, code and detail are joined into one line.
  testkit::expectRuns({
      {.name = "a problem comes back as is",
       .args = updateArgs("-"),
       .answers = {{"PATCH", policyPath(),
                    testkit::problem(422,
                                     R"({"title":"Unprocessable Entity","code":"invalid_action","detail":"permit"})")}},
       .status = 1,
       .err = "ondrik: Unprocessable Entity (invalid_action): permit\n",
       .opts = {.stdinText = "rules: [{action: permit}]\n"}},
  });
}

// Leaves out --yes and --reason so that each case decides whether they are given; a case can then
// drop the required reason.
std::vector<std::string> deleteArgs(std::vector<std::string> extra) {
  std::vector<std::string> args{"policy", "delete", std::string(kPolicy), "--project-id", std::string(kProject)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(PolicyDelete, WritesItsLineOnStandardErrorForAny2xx) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    std::vector<std::string> flags;
    std::string line;
  };
  // The statuses 200, 202 and 204 all count as deleted, and a response body changes nothing. An
  // empty --reason still satisfies the required flag, because what counts is that it was given,
  // and it leaves nothing after the colon.
  const Case cases[] = {
      {"204", testkit::empty(204), {"--yes", "--reason", "retired tier"},
       "policy 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b deleted (recorded rationale: retired tier)\n"},
      {"200 with a body", json(200, R"({"deleted":true})"), {"--yes", "--reason", "x"},
       "policy 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b deleted (recorded rationale: x)\n"},
      {"an empty reason was given", testkit::empty(204), {"--yes", "--reason", ""},
       "policy 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b deleted (recorded rationale: )\n"},
      {"json output still writes only the line", testkit::empty(202), {"--output", "json", "--yes", "--reason", "r"},
       "policy 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b deleted (recorded rationale: r)\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The rationale stays local.
    rows.push_back({.name = c.name,
                    .args = deleteArgs(c.flags),
                    .answers = {{"DELETE", policyPath(), c.answer}},
                    .err = c.line,
                    .sent = {{.method = "DELETE", .path = policyPath(), .rawQuery = "", .body = ""}}});
  }
  testkit::expectRuns(rows);
}

TEST(PolicyDelete, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<testkit::Answer> answers;
    int status;
    std::string err;
  };
  // The second row has a bad policy id as well as a bad project, and the project is reported, the
  // same order as in update. A 404 ends in status 4, whereas a 300 is an unexpected response with
  // status 1.
  const Case cases[] = {
      {"reason is required", deleteArgs({"--yes"}), {}, 1, "ondrik: required flag(s) \"reason\" not set\n"},
      {"bad project", {"--yes", "policy", "delete", "nope", "--project-id", "bad", "--reason", "r"}, {}, 1,
       testkit::badUuidLine("--project-id", "bad")},
      {"not found, no line", deleteArgs({"--yes", "--reason", "r"}),
       {testkit::problem(404, R"({"title":"Not Found","detail":"gone"})")}, 4, "ondrik: Not Found: gone\n"},
      {"a 3xx is no success", deleteArgs({"--yes", "--reason", "r"}), {json(300, "")}, 1,
       "ondrik: HTTP 300: unexpected response\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<testkit::Route> answers;
    // Rows without an answer register no route, as they are expected to fail on their arguments.
    for (const auto& a : c.answers) answers.push_back({"DELETE", policyPath(), a});
    rows.push_back({.name = c.name, .args = c.args, .answers = answers, .status = c.status, .err = c.err});
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
