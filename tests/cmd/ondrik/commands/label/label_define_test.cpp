// label define create, list, get, update and delete against the fake control
// plane: values sent when given (even false or 0), the empty patch, the
// byte-form reading with the verb's own parse message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/label/samples.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using labeltest::args;
using labeltest::definitionJson;
using labeltest::kDefinitionId;
using labeltest::kDefinitionPath;
using labeltest::kDefinitionsPath;
using labeltest::kDefinitionTable;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs the label define verbs against scripted answers and pins what each one sends and prints.
// Nearly all tests are rows for testkit::expectRuns, and faults found before a request go to
// testkit::expectLocalFaults; the JSON listing alone drives FakeControlPlane directly. Create and
// update bodies are compared as exact text with keys in alphabetical order, so a field wrongly
// added or dropped shows up. createArgs supplies the command words and --key env, which leaves
// each create row to list the flags it is about.
std::vector<std::string> createArgs(const std::vector<std::string>& extra) {
  return args({"label", "define", "create", "--key", "env"}, extra);
}

TEST(LabelDefineCreate, SendsWhatWasGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // Type, scope and policy are trimmed or lower-cased before sending: " ENUM " becomes enum and "
  // Cascade " becomes cascade. The type and its limits are nested in value_schema, where
  // --regex-pattern is called pattern. A flag that was given is sent even at 0 or false, and an
  // empty pattern goes out as "", but an empty description or on-delete policy is left out of a
  // create.
  const Case cases[] = {
      {"enum values, normalised type and scope, the scope id in canonical form",
       createArgs({"--type", " ENUM ", "--scope", "Project", "--scope-id", "5F0C2A1E8B7D4C3A9E2F1A2B3C4D5E6F",
                   "--applicable-kinds", "node,resource", "--enum-values", "a,b", "--on-delete", " Cascade ",
                   "--description", "deployment stage"}),
       R"({"applicable_kinds":["node","resource"],"description":"deployment stage","local_key":"env",)"
       R"("on_delete":"cascade","scope":"project","scope_id":"5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f",)"
       R"("value_schema":{"kind":"enum","values":["a","b"]}})"},
      {"a domain scope without an id; empty kinds; empty description and on-delete left out",
       createArgs({"--type", "string", "--scope", "domain", "--applicable-kinds", "", "--description", "",
                   "--on-delete", ""}),
       R"({"applicable_kinds":[],"local_key":"env","scope":"domain","value_schema":{"kind":"string"}})"},
      {"false and 0 are sent when given",
       createArgs({"--type", "boolean", "--scope", "platform", "--applicable-kinds", "node", "--required=false",
                   "--immutable=false", "--cardinality", "0"}),
       R"({"applicable_kinds":["node"],"cardinality":0,"immutable":false,"local_key":"env","required":false,)"
       R"("scope":"platform","value_schema":{"kind":"boolean"}})"},
      {"schema fields go out whatever the type",
       createArgs({"--type", "numeric", "--scope", "platform", "--applicable-kinds", "node", "--min", "-5", "--max", "0",
                   "--max-len", "0", "--regex-pattern", "", "--required", "--immutable", "--cardinality", "3"}),
       R"({"applicable_kinds":["node"],"cardinality":3,"immutable":true,"local_key":"env","required":true,)"
       R"("scope":"platform","value_schema":{"kind":"numeric","max":0,"max_len":0,"min":-5,"pattern":""}})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Each row gets the same sample definition back, so the table reflects the answer and not the
    // flags that were sent.
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", kDefinitionsPath, json(201, definitionJson())}},
                    .out = kDefinitionTable,
                    .sent = {{.method = "POST", .path = kDefinitionsPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(LabelDefineCreate, LocalFaultsSendNothing) {
  const std::vector<std::string> kinds{"--applicable-kinds", "node"};
  // Rows that test the order carry a second, later fault, and only the earlier one may be
  // reported: type, scope, scope id, then on-delete policy. The message quotes the value as typed,
  // "Text" with its capital. The last row names just the flags that are missing, in alphabetical
  // order, so --type is not among them.
  testkit::expectLocalFaults({
      {"the type before the scope", createArgs({"--type", "Text", "--scope", "galaxy", "--applicable-kinds", "n"}),
       "ondrik: --type: \"Text\" is not a valid Label value-schema kind (want string|enum|boolean|numeric|regex)\n"},
      {"the scope before the scope id",
       createArgs({"--type", "enum", "--scope", "galaxy", "--scope-id", "x", "--applicable-kinds", "n"}),
       "ondrik: --scope: \"galaxy\" is not a valid Label scope (want platform|domain|project)\n"},
      {"the scope id before the on-delete policy",
       createArgs({"--type", "enum", "--scope", "domain", "--scope-id", "x", "--on-delete", "keep",
                   "--applicable-kinds", "n"}),
       testkit::badUuidLine("--scope-id", "x")},
      {"the on-delete policy",
       createArgs({"--type", "enum", "--scope", "domain", "--on-delete", "keep", "--applicable-kinds", "n"}),
       "ondrik: --on-delete: \"keep\" is not a valid policy (want block|cascade|orphan)\n"},
      {"required flags", {"label", "define", "create", "--type", "enum"},
       "ondrik: required flag(s) \"applicable-kinds\", \"key\", \"scope\" not set\n"},
  });
}

// Each verb decodes its own answer and names itself when it cannot (an
// empty body too, never "empty response body": EveryVerb/VerbExchange.SharesTheFrameFailures).
TEST(LabelDefine, UndecodableAnswersNameTheVerb) {
  const std::string id(kDefinitionId);
  // Two kinds of bad answer: for get, valid JSON whose id is not a UUID; for update, a complete
  // object followed by stray text. The update is given no field flags and still reaches the
  // server.
  testkit::expectRuns({
      {.name = "get", .args = {"label", "define", "get", "--id", id},
       .answers = {{"GET", kDefinitionPath, json(200, R"({"id":"nope"})")}}, .status = 1,
       .err = testkit::parseResponseLine("label define get", testkit::uuidFault("nope"))},
      {.name = "update", .args = {"label", "define", "update", "--id", id},
       .answers = {{"PATCH", kDefinitionPath, json(200, "{} x")}}, .status = 1,
       .err = testkit::parseResponseLine("label define update", testkit::jsonFault("{} x"))},
  });
}

TEST(LabelDefineList, SendsTheScopeAsTypedAndKeepsTheCursorInJson) {
  // A malformed scope is the server's to judge, so it is sent on with its colon percent-encoded as
  // %3A. Query parameters are in alphabetical order, not in the order of the flags. The answer's
  // next_cursor has no place in the expected table.
  testkit::expectRuns({
      {.name = "one page, the scope not parsed",
       .args = {"label", "define", "list", "--scope", "domain:not-a-uuid", "--limit", "2", "--cursor", "n1"},
       .answers = {{"GET", kDefinitionsPath,
                    json(200, R"({"items":[)" + definitionJson(R"(["node"])") + R"(],"next_cursor":"n2"})")}},
       .out = "ID                                    SCOPE    QUALIFIED_KEY  TYPE  APPLICABLE_KINDS\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  project  project/env    enum  node\n",
       .sent = {{.method = "GET",
                 .path = kDefinitionsPath,
                 .rawQuery = "cursor=n1&limit=2&scope=domain%3Anot-a-uuid"}}},
  });
  // JSON keeps an empty kinds list.
  FakeControlPlane api;
  // The sample definition is given an empty kinds list here, while the listing above has one kind
  // in it.
  api.on("GET", kDefinitionsPath, json(200, R"({"items":[)" + definitionJson("[]") + "]}"));
  auto res = runCli(api, {"--output", "json", "label", "define", "list", "--scope", "platform"});
  EXPECT_EQ(res.status, 0) << res.err;
  // Searches for this one member and not the whole output. The brackets matter: neither null nor a
  // missing member would match.
  EXPECT_NE(res.out.find("\"applicable_kinds\": [],"), std::string::npos) << res.out;
  auto reqs = api.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Neither a limit nor a cursor was given, so neither may appear in the query.
  EXPECT_EQ(reqs[0].rawQuery, "scope=platform");
}

TEST(LabelDefineGet, ByItsIdFlag) {
  // The first row is answered only if the braced upper-case id is turned into the canonical one in
  // the path. The second scripts no answer, since the id must be refused before a request is made.
  testkit::expectRuns({
      {.name = "the id in any accepted form",
       .args = {"label", "define", "get", "--id", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}"},
       .answers = {{"GET", kDefinitionPath, json(200, definitionJson())}},
       .out = kDefinitionTable},
      {.name = "a bad id sends nothing",
       .args = {"label", "define", "get", "--id", "x"},
       .status = 1,
       .err = testkit::badUuidLine("--id", "x")},
  });
}

TEST(LabelDefineUpdate, SendsOnlyTheGivenFieldsAndAnEmptyPatchToo) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string body;
  };
  // Repeated flags and comma lists add up: node, then resource,vm, gives three kinds. Empty values
  // behave differently from create: here an empty description is sent as "", and empty kinds
  // become null where create sends []. Without field flags the body is still an object, {}.
  const Case cases[] = {
      {"no field flags", {}, "{}"},
      {"false is sent", {"--required=false"}, R"({"required":false})"},
      {"kinds given without an item go out as null", {"--applicable-kinds", ""}, R"({"applicable_kinds":null})"},
      {"kinds and an empty description",
       {"--applicable-kinds", "node", "--applicable-kinds", "resource,vm", "--description", ""},
       R"({"applicable_kinds":["node","resource","vm"],"description":""})"},
      {"the normalised policy", {"--on-delete", " ORPHAN", "--required"}, R"({"on_delete":"orphan","required":true})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The id goes into the path and never into the body, so each expected body holds nothing but
    // field flags.
    rows.push_back({.name = c.name,
                    .args = args({"label", "define", "update", "--id", std::string(kDefinitionId)}, c.flags),
                    .answers = {{"PATCH", kDefinitionPath, json(200, definitionJson())}},
                    .out = kDefinitionTable,
                    .sent = {{.method = "PATCH", .path = kDefinitionPath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(LabelDefineUpdate, LocalFaultsSendNothing) {
  const std::string id(kDefinitionId);
  // An empty policy is refused here, although create accepts one and leaves it out. The second row
  // has the same bad policy plus a bad id, and the id is reported first.
  testkit::expectLocalFaults({
      {{"label", "define", "update", "--id", id, "--on-delete", ""},
       "ondrik: --on-delete: \"\" is not a valid policy (want block|cascade|orphan)\n"},
      {{"label", "define", "update", "--id", "nope", "--on-delete", ""}, testkit::badUuidLine("--id", "nope")},
      {{"label", "define", "update", "--description", "x"}, "ondrik: required flag(s) \"id\" not set\n"},
  });
}

TEST(LabelDefineDelete, IsSilentOn204) {
  // --yes is a root flag and so stands before the command words. The row names no expected output,
  // because a successful delete prints nothing.
  testkit::expectRuns({
      {.name = "204",
       .args = {"--yes", "label", "define", "delete", "--id", std::string(kDefinitionId)},
       .answers = {{"DELETE", kDefinitionPath, testkit::empty(204)}},
       .sent = {{.method = "DELETE", .path = kDefinitionPath}}},
  });
}

}  // namespace
}  // namespace ondrik
