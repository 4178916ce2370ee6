// rebac check against the fake control plane: the request, the allowed
// answer in every format, the denial and its exit status, the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_authz.gen.h"
#include "tests/cmd/ondrik/commands/rebac/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using rebactest::checkArgs;
using rebactest::kCheckPath;
using rebactest::withOutput;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// The body that checkArgs() produces without extra flags, with its keys in alphabetical order.
// Bodies are compared as text, so order and spacing count.
const std::string kPlainBody = R"({"relation":"viewer","resource":"project:p-1","subject":"user:u-1"})";

// These rows drive the fake directly because they also look at the request's headers, the content
// type and the bearer token, next to its body.
TEST(RebacCheck, AllowedAnswerSendsTheFlagsAndPrintsOneRow) {
  struct Case {
    const char* name;
    std::string answer;
    std::string out;
  };
  // Any decision other than the exact word "denied" is printed as received with status 0, even one
  // the client does not know. The relation path is left out of the table. Columns follow their
  // widest cell: "granted" has 7 characters and pushes REASON, which has 6, to three trailing
  // spaces, while a missing reason keeps the title's width so that the correlation id stays in its
  // own column.
  const Case cases[] = {
      {"granted with a relation path",
       R"({"correlation_id":"corr-1","decision":"allowed","reason":"granted","relation_path":["group:g#member"]})",
       "DECISION  REASON   CORRELATION_ID\n"
       "allowed   granted  corr-1\n"},
      {"no reason leaves the cell empty", R"({"correlation_id":"corr-2","decision":"allowed"})",
       "DECISION  REASON  CORRELATION_ID\n"
       "allowed           corr-2\n"},
      // Only the exact word is a denial.
      {"capitalised Denied", R"({"correlation_id":"corr-3","decision":"Denied","reason":"unknown"})",
       "DECISION  REASON   CORRELATION_ID\n"
       "Denied    unknown  corr-3\n"},
      {"unknown decision word", R"({"correlation_id":"corr-4","decision":"maybe"})",
       "DECISION  REASON  CORRELATION_ID\n"
       "maybe             corr-4\n"},
  };
  // A new fake for each case keeps the request count at one; a shared one would carry earlier
  // requests into later cases.
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kCheckPath, json(200, c.answer));
    auto res = runCli(api, checkArgs());
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("POST", kCheckPath);
    // ASSERT rather than EXPECT, because reqs[0] is read next and must exist. A failure here
    // leaves the test, so the remaining cases do not run.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, kPlainBody) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken) << c.name;
  }
}

TEST(RebacCheck, AllowedAnswerInJsonAndYamlCarriesTheRelationPath) {
  // Has no reason, and an "extra" member that neither format prints.
  const std::string answer =
      R"({"correlation_id":"corr-1","decision":"allowed","relation_path":["project:p-1#viewer","group:g#member"],)"
      R"("extra":1})";
  // The two formats treat the missing reason differently: JSON leaves the key out, YAML writes
  // null. YAML also puts the whole answer under the key rebaccheckresponse.
  testkit::expectRuns({
      {.name = "json",
       .args = withOutput("json", checkArgs()),
       .answers = {{"POST", kCheckPath, json(200, answer)}},
       .out = "{\n"
              "  \"correlation_id\": \"corr-1\",\n"
              "  \"decision\": \"allowed\",\n"
              "  \"relation_path\": [\n"
              "    \"project:p-1#viewer\",\n"
              "    \"group:g#member\"\n"
              "  ]\n"
              "}\n"},
      {.name = "yaml",
       .args = withOutput("yaml", checkArgs()),
       .answers = {{"POST", kCheckPath, json(200, answer)}},
       .out = "rebaccheckresponse:\n"
              "  correlationid: corr-1\n"
              "  decision: allowed\n"
              "  reason: null\n"
              "  relationpath:\n"
              "    - project:p-1#viewer\n"
              "    - group:g#member\n"},
  });
}

// A denial arrives as HTTP 200, so the exit status has to come from the decision in the body.
// Status 77 lets a script tell a denial from a failed call.
TEST(RebacCheck, DeniedAnswerExits77WithNothingOnStdout) {
  struct Denial {
    std::string name;
    std::string answer;
    std::string err;
  };
  // An absent and a null reason both read "unspecified", but an empty string is kept and prints as
  // "reason=". A missing correlation id prints as empty, without a substitute word. The relation
  // path in the third answer does not reach the message.
  const Denial denials[] = {
      {"no reason", R"({"correlation_id":"corr-9","decision":"denied"})",
       "ondrik: rebac check: denied (reason=unspecified, correlation_id=corr-9)\n"},
      {"null reason", R"({"correlation_id":"corr-9","decision":"denied","reason":null})",
       "ondrik: rebac check: denied (reason=unspecified, correlation_id=corr-9)\n"},
      {"insufficient relation",
       R"({"correlation_id":"corr-9","decision":"denied","reason":"insufficient_relation","relation_path":["x"]})",
       "ondrik: rebac check: denied (reason=insufficient_relation, correlation_id=corr-9)\n"},
      {"empty reason is still a reason", R"({"correlation_id":"corr-9","decision":"denied","reason":""})",
       "ondrik: rebac check: denied (reason=, correlation_id=corr-9)\n"},
      {"no correlation id", R"({"decision":"denied","reason":"out_of_scope"})",
       "ondrik: rebac check: denied (reason=out_of_scope, correlation_id=)\n"},
  };
  // The same line whatever the output format.
  std::vector<testkit::RunCase> rows;
  // Five denials in three formats make 15 runs, named like "null reason / yaml". Asking for JSON
  // or YAML must not turn a denial into a document on stdout.
  for (const auto& d : denials) {
    for (const char* format : {"text", "json", "yaml"}) {
      rows.push_back({.name = d.name + " / " + format,
                      .args = withOutput(format, checkArgs()),
                      .answers = {{"POST", kCheckPath, json(200, d.answer)}},
                      .status = 77,
                      .err = d.err});
    }
  }
  testkit::expectRuns(rows);
}

// An answer that allows is enough for each row here, since the point is the exact body that goes
// out.
TEST(RebacCheck, CaveatContextAndFlagValuesAsSent) {
  // "allowed" is followed by padding for its own column and for the empty REASON column, which
  // puts the one-letter correlation id under its title.
  const std::string allowed = "DECISION  REASON  CORRELATION_ID\nallowed           c\n";
  // Makes a row that differs from the others only in name, arguments and expected body. It
  // captures the table above by reference, so it must not outlive this test.
  auto sends = [&](testkit::RowName name, std::vector<std::string> args, std::string body) {
    return testkit::RunCase{
        .name = std::move(name),
        .args = std::move(args),
        .answers = {{"POST", kCheckPath, json(200, R"({"correlation_id":"c","decision":"allowed"})")}},
        .out = allowed,
        .sent = {{.method = "POST", .path = kCheckPath, .body = std::move(body)}}};
  };
  // An absent flag, an empty object and a null literal give three different bodies: no key, {} and
  // null. Spaces around the object are accepted and dropped. Sorting turns zone, ip, tags, n into
  // ip, n, tags, zone, while the array keeps its order. Relation, resource and subject are
  // different: even an empty relation is sent as it stands.
  testkit::expectRuns({
      sends("no flag: key absent", checkArgs(), kPlainBody),
      // The object's keys go out sorted; values of every JSON kind pass.
      sends("object",
            checkArgs({"--caveat-context", R"({"zone":"eu","ip":"10.0.0.7","tags":[1,2.5,true,null],"n":{"k":"v"}})"}),
            R"({"caveat_context":{"ip":"10.0.0.7","n":{"k":"v"},"tags":[1,2.5,true,null],"zone":"eu"},)"
            R"("relation":"viewer","resource":"project:p-1","subject":"user:u-1"})"),
      sends("empty object", checkArgs({"--caveat-context", " {} "}),
            R"({"caveat_context":{},"relation":"viewer","resource":"project:p-1","subject":"user:u-1"})"),
      sends("null literal", checkArgs({"--caveat-context", "null"}),
            R"({"caveat_context":null,"relation":"viewer","resource":"project:p-1","subject":"user:u-1"})"),
      // No trimming, no case change, no syntax check; an empty value is sent.
      sends("values exactly as typed",
            {"rebac", "check", "--subject", "  User:U-1 ", "--relation", "", "--resource", "not a reference"},
            R"({"relation":"","resource":"not a reference","subject":"  User:U-1 "})"),
  });
}

TEST(RebacCheck, BadCaveatContextFailsBeforeAnyRequest) {
  // Covers empty text, valid JSON of the wrong kind (array, string, number), an unclosed object,
  // bytes after a complete object, and a cut-off literal. "nul" fails although "null" is accepted
  // in the test above.
  const char* const texts[] = {"", "[]", R"("eu")", "42", "{", R"({"a":1} x)", "nul"};
  for (const char* text : texts) {
    FakeControlPlane api;  // nothing scripted: any request fails the test
    auto res = runCli(api, checkArgs({"--caveat-context", text}));
    EXPECT_EQ(res.status, 2) << text;
    // The detail after this prefix varies with the input, so only the prefix is fixed here.
    EXPECT_TRUE(res.err.starts_with("ondrik: caveat-context: not a valid JSON object: ")) << text << ": " << res.err;
    // The prefix and the newline alone would have exactly this size; being longer proves that some
    // detail stands between them.
    EXPECT_GT(res.err.size(), std::string("ondrik: caveat-context: not a valid JSON object: \n").size()) << text;
    EXPECT_EQ(res.out, "") << text;
    EXPECT_TRUE(api.requests().empty()) << text;
  }
  // The parse comes before the client: no server or token needed.
  auto res = runCli(checkArgs({"--caveat-context", "[]"}),
                    {{"KORVANE_URL", testkit::kUnset}, {"KORVANE_TOKEN", testkit::kUnset}});
  // Status 2 shows that the context was judged first: with valid arguments and no server, the run
  // would end with 3, as the last row of Failures expects.
  EXPECT_EQ(res.status, 2) << res.err;
  EXPECT_TRUE(res.err.starts_with("ondrik: caveat-context: not a valid JSON object: ")) << res.err;
}

TEST(RebacCheck, Failures) {
  // Makes a row in which the command is a good one and the server's answer alone causes the
  // failure.
  auto answered = [](testkit::RowName name, testkit::Answer answer, int status, std::string err) {
    return testkit::RunCase{.name = std::move(name),
                            .args = checkArgs(),
                            .answers = {{"POST", kCheckPath, std::move(answer)}},
                            .status = status,
                            .err = std::move(err)};
  };
  // The accepted status is exactly 200, so a 201 with a usable body is reported as an HTTP error
  // that quotes it. For a 403 the reason decides: rebac_denied gives 77, the same status as a
  // denial, and a plain problem gives 4. Among the local faults, the positional argument is
  // reported ahead of the missing flags, with status 2 and without the "ondrik:" prefix, while
  // missing flags alone give 1.
  testkit::expectRuns({
      answered("a decision of the wrong type", json(200, R"({"decision":7})"), 1,
               testkit::parseResponseLine("rebac",
                                          testkit::decodeFault<client::RebacCheckResponse>(R"({"decision":7})"))),
      answered("trailing bytes", json(200, R"({"decision":"allowed"} {})"), 1,
               testkit::parseResponseLine("rebac", testkit::jsonFault(R"({"decision":"allowed"} {})"))),
      answered("201 is not the accepted status", json(201, R"({"decision":"allowed"})"), 1,
               "ondrik: HTTP 201: {\"decision\":\"allowed\"}\n"),
      // The caller may not ask: a problem document, not a denial of the question.
      answered("403 problem with a ReBAC reason",
               testkit::problem(403, R"({"title":"Forbidden","status":403,"reason":"rebac_denied",)"
                                     R"("relation_path":["domain:d#admin"],"request_id":"req-1"})"),
               77, "ondrik: Forbidden (relation_path=domain:d#admin request_id=req-1)\n"),
      answered("403 problem without a ReBAC reason", testkit::problem(403, R"({"title":"Forbidden","status":403})"), 4,
               "ondrik: Forbidden\n"),
      {.name = "missing required flags",
       .args = {"rebac", "check", "--subject", "user:u-1"},
       .status = 1,
       .err = "ondrik: required flag(s) \"relation\", \"resource\" not set\n"},
      {.name = "a positional argument",
       .args = {"rebac", "check", "extra"},
       .status = 2,
       .err = "unknown command \"extra\" for \"ondrik rebac check\"\n"},
      {.name = "no server stops before any request",
       .args = checkArgs(),
       .status = 3,
       .err = "no server configured (set --server, KORVANE_URL, or run 'ondrik login')\n",
       .opts = {.env = {{"KORVANE_URL", testkit::kUnset}}}},
  });
}

}  // namespace
}  // namespace ondrik
