// label object set, list and delete against the fake control plane: the
// kind:id reference and its messages, the value always sent as a string,
// each JSON value in its default text form, the delete guard and its query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/label/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using labeltest::args;
using labeltest::assignmentJson;
using labeltest::kDefinitionId;
using labeltest::kNodeLabelsPath;
using labeltest::kObjectId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Drives label object list, set and delete through the command line and checks the exit status,
// the printed text and the request that went out. The bad-reference, set and delete tests build
// RunCase tables for testkit::expectRuns. The two list tests call runCli themselves with a
// FakeControlPlane, registering the answer before the run and reading the output or requests()
// after it. The tests share no changing state, just this reference and the constants of samples.h.
const std::string kObject = "node:" + std::string(kObjectId);

TEST(LabelObjectReference, BadReferencesSendNothing) {
  struct Case {
    std::string ref;
    std::string err;
  };
  const std::string id(kObjectId);
  // The quoted reference is the whole argument, while the UUID fault is worked out from the part
  // after the first colon alone.
  const auto notUuid = [](const std::string& ref, const std::string& uuid) {
    return "ondrik: object reference \"" + ref + "\": invalid UUID: " + testkit::uuidFault(uuid) + "\n";
  };
  // The split is at the first colon, so in node:<id>:x the faulty id is <id>:x. A colon in first
  // place counts as no kind:id at all, while a kind of blanks gets a message of its own, with the
  // tab shown as \t. The last two ids are 38 characters long, as a UUID in braces is, but lack the
  // matching pair, so length alone must not let them through.
  const Case cases[] = {
      {"node", "ondrik: object reference \"node\": expected kind:id (e.g. node:<uuid>)\n"},
      {":" + id, "ondrik: object reference \":" + id + "\": expected kind:id (e.g. node:<uuid>)\n"},
      {" \t:" + id, "ondrik: object reference \" \\t:" + id + "\": missing kind before colon\n"},
      {"node:", "ondrik: object reference \"node:\": missing id after colon\n"},
      {"node:  ", "ondrik: object reference \"node:  \": missing id after colon\n"},
      {"node:xyz", notUuid("node:xyz", "xyz")},
      {"node:" + id + ":x", notUuid("node:" + id + ":x", id + ":x")},
      {"node:x" + id + "y", notUuid("node:x" + id + "y", "x" + id + "y")},
      {"node:{" + id + "]", notUuid("node:{" + id + "]", "{" + id + "]")},
  };
  std::vector<testkit::RunCase> rows;
  // Both verbs must give the same text for the same reference.
  for (const auto& c : cases) {
    // set reports a bad reference before its bad definition id.
    rows.push_back({.name = "list " + c.ref, .args = {"label", "object", "list", c.ref}, .status = 1, .err = c.err});
    rows.push_back({.name = "set " + c.ref,
                    .args = {"label", "object", "set", c.ref, "--definition-id", "bad", "--value", "v"},
                    .status = 1,
                    .err = c.err});
  }
  testkit::expectRuns(rows);
}

// The kind is trimmed, lower-cased and then escaped, so the slash in Vm/Disk becomes %2F and adds
// no path segment. The id may have blanks around it, a urn:uuid: prefix, capitals or no dashes,
// and is sent in lower case with dashes. In the Greek case the last letter has to come out as
// %CF%83; the final form of sigma would be %CF%82.
TEST(LabelObjectReference, AcceptedFormsAndTheKindAsOnePathSegment) {
  struct Case {
    std::string ref;
    std::string path;  // as sent, escaped
  };
  const std::string id(kObjectId);
  const Case cases[] = {
      {"Node:" + id, kNodeLabelsPath},
      {" node : " + id + " ", kNodeLabelsPath},
      {"node:urn:uuid:A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", kNodeLabelsPath},
      {"Vm/Disk:a1b2c3d4e5f64a7b8c9d0e1f2a3b4c5d", "/v1/objects/vm%2Fdisk/" + id + "/labels"},
      // Letters outside ASCII are lower-cased too, capital sigma never to the final form.
      {"NÖDE:" + id, "/v1/objects/n%C3%B6de/" + id + "/labels"},
      {" ΔΊΣΚΟΣ:" + id, "/v1/objects/%CE%B4%CE%AF%CF%83%CE%BA%CE%BF%CF%83/" + id + "/labels"},
  };
  // A new control plane per case keeps the request count at one and stops an earlier path from
  // answering a later case.
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("GET", c.path, json(200, R"({"items":[]})"));
    auto res = runCli(api, {"label", "object", "list", c.ref});
    EXPECT_EQ(res.status, 0) << c.ref << ": " << res.err;
    EXPECT_EQ(res.out, "OBJECT_KIND  OBJECT_ID  QUALIFIED_KEY  VALUE  ASSIGNED_BY\n") << c.ref;
    // This has to stop the test on failure, since the next line indexes the first request.
    ASSERT_EQ(api.requests().size(), 1u) << c.ref;
    EXPECT_EQ(api.requests()[0].path, c.path) << c.ref;
  }
}

// Strings lose their quotes, map keys are sorted, and null and an absent key both print <nil>. The
// number cases sit on either side of the switch to exponent form: 123456 stays plain and 1000000
// becomes 1e+06, 0.0001 stays plain and 0.00001 becomes 1e-05.
TEST(LabelObjectList, EachValueInItsDefaultTextForm) {
  struct Case {
    std::string value;  // JSON text; empty: the key is absent
    std::string cell;
  };
  const Case cases[] = {
      {R"("prod")", "prod"},
      {"1000000", "1e+06"},
      {"123456", "123456"},
      {"1234567", "1.234567e+06"},
      {"-1.5", "-1.5"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"true", "true"},
      {"false", "false"},
      {"null", "<nil>"},
      {"", "<nil>"},
      {R"({"b":2,"a":"x y","c":{}})", "map[a:x y b:2 c:map[]]"},
      {R"(["x","y",[]])", "[x y []]"},
      {R"([{"k":[1,null]},{"z":true,"a":false}])", "[map[k:[1 <nil>]] map[a:false z:true]]"},
  };
  std::string items;
  // All cases go into one answer as list items, so item i has to come back as table row i.
  for (const auto& c : cases) items += (items.empty() ? "" : ",") + assignmentJson(c.value);
  FakeControlPlane api;
  api.on("GET", kNodeLabelsPath, json(200, R"({"items":[)" + items + "]}"));
  auto res = runCli(api, {"label", "object", "list", kObject});
  EXPECT_EQ(res.status, 0) << res.err;
  // One row per item, in order; the VALUE cell sits between the key and the
  // last column.
  std::vector<std::string> lines;
  // Cuts the output at each newline; text after the last newline would not be collected, and the
  // output is expected to end with one.
  for (std::size_t at = 0, nl; (nl = res.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(res.out.substr(at, nl - at));
  // The extra line is the header. The loop below reads lines[i + 1], so a wrong count must end the
  // test here.
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << res.out;
  // The column offsets are read from the header because the width of VALUE follows its longest
  // cell. Byte offsets work as columns since the cells are plain ASCII.
  const std::size_t valueAt = lines[0].find("VALUE");
  const std::size_t byAt = lines[0].find("ASSIGNED_BY");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& line = lines[i + 1];
    EXPECT_TRUE(line.starts_with("node         " + std::string(kObjectId) + "  project/env    ")) << line;
    std::string cell = line.substr(valueAt, byAt - valueAt);
    // Removes the padding but keeps inner blanks, as in [x y []]. For a cell of blanks alone, npos
    // + 1 wraps to 0 and the whole cell is erased.
    cell.erase(cell.find_last_not_of(' ') + 1);
    EXPECT_EQ(cell, cases[i].cell) << cases[i].value;
    EXPECT_EQ(line.substr(byAt), "user:ops") << cases[i].value;
  }
}

// Flag text that looks like JSON is still sent as a string: 42 goes out as "42" and null as
// "null", and an empty value as "". The printed row comes from the answer, not from the flag, so
// each input shows the same map[n:1e+06].
TEST(LabelObjectSet, SendsTheValueAsAStringAlways) {
  std::vector<testkit::RunCase> rows;
  for (const std::string value : {"42", "true", "", R"({"a":1})", "null"}) {
    std::string quoted;
    // Escapes double quotes only, which is enough for this list; a value with a backslash or
    // control character would need more.
    for (char ch : value) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    rows.push_back(
        {.name = value,
         .args = {"label", "object", "set", kObject, "--definition-id", std::string(kDefinitionId), "--value", value},
         .answers = {{"PUT", kNodeLabelsPath, json(200, assignmentJson(R"({"n":1e6})"))}},
         .out = "OBJECT_KIND  OBJECT_ID                             QUALIFIED_KEY  VALUE         ASSIGNED_BY\n"
                "node         a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d  project/env    map[n:1e+06]  user:ops\n",
         .sent = {{.method = "PUT",
                   .path = kNodeLabelsPath,
                   .body = R"({"definition_id":")" + std::string(kDefinitionId) + R"(","value":")" + quoted +
                           R"("})"}}});
  }
  // A bad definition id sends nothing.
  rows.push_back({.name = "a bad definition id",
                  .args = {"label", "object", "set", kObject, "--definition-id", "d-1", "--value", "v"},
                  .status = 1,
                  .err = testkit::badUuidLine("--definition-id", "d-1")});
  testkit::expectRuns(rows);
}

// Unlike the kind, where NODE still reaches the node path, the key is neither trimmed nor
// lower-cased. It is only encoded for the query, blanks as plus signs and the slash as %2F, and an
// empty key is still sent as qualified_key=.
TEST(LabelObjectDelete, SendsTheKeyVerbatim) {
  std::vector<testkit::RunCase> rows;
  struct Case {
    std::string key;
    std::string query;
  };
  const Case cases[] = {
      {"platform/env", "qualified_key=platform%2Fenv"},
      {" Platform/Env ", "qualified_key=+Platform%2FEnv+"},
      {"", "qualified_key="},
  };
  for (const auto& c : cases) {
    rows.push_back({.name = c.key,
                    .args = {"--yes", "label", "object", "delete", "NODE:" + std::string(kObjectId),
                             "--qualified-key", c.key},
                    .answers = {{"DELETE", kNodeLabelsPath, testkit::empty(204)}},
                    .sent = {{.method = "DELETE", .path = kNodeLabelsPath, .rawQuery = c.query}}});
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
