// credential list, get, revoke and rotate against the fake control plane:
// the rotated material sent only in the request, the key-value items split
// at commas, the local checks before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/credential/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using credentialtest::args;
using credentialtest::credentialJson;
using credentialtest::kCredentialHeader;
using credentialtest::kCredentialId;
using credentialtest::kCredentialPath;
using credentialtest::kCredentialRow;
using credentialtest::kProjectCredentialsPath;
using credentialtest::kProjectId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::TempDir;

// The secret, its base64 form, and the same with a line break inside.
const std::string kCanary = "CANARY-s3cr3t-7f1e";
// The secret is 18 bytes long, so its base64 form is exactly 24 characters and needs no "="
// padding. The fault case that reports input byte 24 relies on this.
const std::string kCanaryBase64 = "Q0FOQVJZLXMzY3IzdC03ZjFl";
const std::string kCanaryBase64Wrapped = "Q0FOQVJZ\r\nLXMzY3IzdC03ZjFl\n";

// Initialised at start-up from kCredentialPath, which the included header defines earlier in this
// translation unit and which is therefore ready first.
const std::string kRotatePath = kCredentialPath + "/rotate";

// Supplies the identifier and both required numbers, so that a case lists only the flags it is
// about. The 3 and 3600 here must stay equal to the defaults of rotateBody, or the expected bodies
// no longer match.
std::vector<std::string> rotateArgs(const std::vector<std::string>& extra) {
  return args({"credential", "rotate", std::string(kCredentialId), "--expected-version", "3", "--ttl-seconds", "3600"},
              extra);
}

// Builds the exact request text, with ttl_seconds inside material. rotateBody("") gives
// {"expected_version":3,"material":{"payload":"","ttl_seconds":3600}}. The numbers are passed as
// strings and set in unquoted, and nothing is escaped, so callers must pass text that is already
// valid JSON.
std::string rotateBody(const std::string& payload, const std::string& keyValues = "", const std::string& version = "3",
                       const std::string& ttl = "3600") {
  // With no items the key_values member is left out altogether instead of being sent empty. When
  // present it brings its own trailing comma, because payload always follows it.
  const std::string kv = keyValues.empty() ? "" : R"("key_values":)" + keyValues + ",";
  return R"({"expected_version":)" + version + R"(,"material":{)" + kv + R"("payload":")" + payload +
         R"(","ttl_seconds":)" + ttl + "}}";
}

// Checks the body byte for byte, so the order of members and of the item keys matters as well as
// their values.
TEST(CredentialRotate, SendsTheMaterialAndTheItems) {
  // The files are written while the table is being built but read only when expectRuns runs the
  // commands, so dir has to live until the end of the test.
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // The two --key-value flags "a=1,b=2" and "c=d=e,=x,k=" give five items: only the first =
  // splits, so c holds "d=e", "=x" has an empty key and "k=" an empty value. Quotes work as in
  // CSV: "a=1,2",a=3,"b=4,5" splits into a=1,2 then a=3 then b=4,5, and the second a replaces the
  // first. The body lists the keys sorted, with the empty key first.
  const Case cases[] = {
      {"base64 with line breaks", rotateArgs({"--material-base64", kCanaryBase64Wrapped}), rotateBody(kCanaryBase64)},
      {"a file", rotateArgs({"--material-file", dir.write("material", kCanary)}), rotateBody(kCanaryBase64)},
      {"an empty file sends an empty payload", rotateArgs({"--material-file", dir.write("empty", "")}), rotateBody("")},
      {"the numbers unchecked",
       {"credential", "rotate", std::string(kCredentialId), "--expected-version", "-1", "--ttl-seconds", "0",
        "--material-base64", kCanaryBase64},
       rotateBody(kCanaryBase64, "", "-1", "0")},
      {"items split at commas and at the first =",
       rotateArgs({"--material-base64", kCanaryBase64, "--key-value", "a=1,b=2", "--key-value", "c=d=e,=x,k="}),
       rotateBody(kCanaryBase64, R"({"":"x","a":"1","b":"2","c":"d=e","k":""})")},
      {"a quoted item keeps its comma; a later key wins",
       rotateArgs({"--material-base64", kCanaryBase64, "--key-value", R"("a=1,2",a=3,"b=4,5")"}),
       rotateBody(kCanaryBase64, R"({"a":"3","b":"4,5"})")},
  };
  // Both streams are given whole: neither holds the material.
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The cases share one answer and one printed row, since what varies is only the body sent. The
    // answer carries version 4 while the request expects version 3.
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", kRotatePath, json(200, credentialJson("active", 4))}},
                    .out = kCredentialHeader + kCredentialRow,
                    .sent = {{.method = "POST", .path = kRotatePath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

// The status tells two kinds of fault apart: 2 when no material is named or an item lacks its =,
// and 1 for the other faults in the table.
TEST(CredentialRotate, LocalFaultsSendNothingAndNeverEchoTheMaterial) {
  TempDir dir;
  dir.write("-", kCanary);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The byte numbers count from 0: in the raw secret the six letters of CANARY are valid base64
  // and the "-" at byte 6 is not. "AA" after 24 good characters is a group cut short, reported
  // where it starts, at 24. The big file is 1048577 bytes, one past the limit. Items count from 1
  // after the split at commas, so the bad one after "a=1," is item 2. The "nope" row names no
  // material either, yet the identifier is what gets reported.
  const Case cases[] = {
      {"no material", rotateArgs({}), 2,
       "ondrik: credential rotate: one of --material-file or --material-base64 must be set\n"},
      {"an empty material file name", rotateArgs({"--material-file", ""}), 2,
       "ondrik: credential rotate: one of --material-file or --material-base64 must be set\n"},
      {"both material flags", rotateArgs({"--material-file", "f", "--material-base64", kCanaryBase64}), 1,
       "ondrik: if any flags in the group [material-file material-base64] are set none of the others can be; "
       "[material-base64 material-file] were all set\n"},
      {"text that is not base64", rotateArgs({"--material-base64", kCanary}), 1,
       "ondrik: --material-base64: invalid base64: illegal base64 data at input byte 6\n"},
      {"base64 without its padding", rotateArgs({"--material-base64", "Q0FOQVJZLXMzY3IzdC03ZjFlAA"}), 1,
       "ondrik: --material-base64: invalid base64: illegal base64 data at input byte 24\n"},
      {"no such file", rotateArgs({"--material-file", dir.file("none")}), 1,
       "ondrik: --material-file: open " + dir.file("none") + ": no such file or directory\n"},
      {"a file past the limit", rotateArgs({"--material-file", dir.write("big", std::string(1048577, 'x'))}), 1,
       "ondrik: --material-file: read " + dir.file("big") + ": input exceeds the 1048576-byte limit\n"},
      // The standard input holds the canary; "-" is only ever a file here.
      {"a dash names a file, not standard input", rotateArgs({"--material-file", "-"}), 1,
       "ondrik: --material-file: open -: no such file or directory\n"},
      {"an item without =, named by its place",
       rotateArgs({"--material-base64", kCanaryBase64, "--key-value", "a=1," + kCanary}), 2,
       "ondrik: --key-value item 2: expected key=value\n"},
      {"the identifier first", {"credential", "rotate", "nope", "--expected-version", "1", "--ttl-seconds", "1"}, 1,
       testkit::badUuidLine("id", "nope")},
      {"the required numbers", {"credential", "rotate", std::string(kCredentialId), "--material-base64", kCanaryBase64},
       1, "ondrik: required flag(s) \"expected-version\", \"ttl-seconds\" not set\n"},
  };
  // Each line is given whole, and none holds the material.
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Guards the table itself: an expected message that quoted the secret would otherwise make a
    // leak pass. Q0FOQVJZ is the base64 of CANARY alone, so a message quoting only the front of
    // the encoded text is caught too.
    for (const std::string& secret : {kCanary, kCanaryBase64, std::string("Q0FOQVJZ")})
      ASSERT_EQ(c.err.find(secret), std::string::npos) << c.name;
    // No answers are given, because these commands are to fail before any request.
    rows.push_back({.name = c.name, .args = c.args, .status = c.status, .err = c.err, .opts = {.stdinText = kCanary}});
  }
  testkit::expectRuns(rows);
}

TEST(CredentialRotate, EveryOutputShowsOnlyTheMetadata) {
  struct Case {
    const char* format;
    std::string out;
  };
  // The answer holds 13:41:52.5+02:00. Text turns it into UTC and drops the fraction, giving
  // 11:41:52Z, while JSON and YAML keep it as sent. Fields missing from the answer, such as the
  // revocation time, are left out of JSON but appear as null in YAML, whose keys are lower case
  // without underscores.
  const Case cases[] = {
      {"text", kCredentialHeader + kCredentialRow},
      {"json",
       "{\n"
       "  \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
       "  \"expires_at\": \"2026-07-01T00:00:00Z\",\n"
       "  \"id\": \"5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f\",\n"
       "  \"project_id\": \"0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\",\n"
       "  \"status\": \"active\",\n"
       "  \"updated_at\": \"2026-06-20T08:00:00Z\",\n"
       "  \"version\": 4\n"
       "}\n"},
      {"yaml",
       "credentialresponse:\n"
       "  createdat: 2026-06-19T13:41:52.5+02:00\n"
       "  expiredat: null\n"
       "  expiresat: 2026-07-01T00:00:00Z\n"
       "  id: 5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f\n"
       "  projectid: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b\n"
       "  revokedat: null\n"
       "  status: active\n"
       "  updatedat: 2026-06-20T08:00:00Z\n"
       "  version: 4\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Here the format flag is the head and the whole rotate command the extra part, so --output
    // comes before the verb.
    rows.push_back({.name = c.format,
                    .args = args({"--output", c.format}, rotateArgs({"--material-base64", kCanaryBase64})),
                    .answers = {{"POST", kRotatePath, json(200, credentialJson())}},
                    .out = c.out});
  }
  // A refusal by the server also prints no material: the line has the title and, in brackets, the
  // code, and the run ends with status 1.
  rows.push_back(
      {.name = "a problem",
       .args = rotateArgs({"--material-base64", kCanaryBase64}),
       .answers = {{"POST", kRotatePath, testkit::problem(409, R"({"title":"Conflict","code":"version_mismatch"})")}},
       .status = 1,
       .err = "ondrik: Conflict (version_mismatch)\n"});
  testkit::expectRuns(rows);
}

TEST(CredentialList, PrintsThePageOfTheProject) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string answer;
    std::string query;
    int status;
    std::string out;
    std::string err;
  };
  // The page has a further cursor, yet the text output expected for it is the table alone, with
  // nothing on standard error.
  const std::string page = R"({"items":[)" + credentialJson() + R"(],"next_cursor":"c2"})";
  // A limit of -1 is accepted but not sent, so the query stays empty. With no rows the columns
  // shrink to the width of their titles, which is why the shared header does not fit here.
  const Case cases[] = {
      {"a page", {}, page, "", 0, kCredentialHeader + kCredentialRow, ""},
      {"an empty page", {"--limit", "-1"}, R"({"items":[]})", "", 0,
       "ID  PROJECT_ID  STATUS  VERSION  EXPIRES_AT  CREATED_AT\n", ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The project is given in upper case without dashes, while the path expected is the dashed
    // lower-case form: the command normalises the identifier before building the request.
    rows.push_back({.name = c.name,
                    .args = args({"credential", "list", "--project-id", "015EE78021C8C1BF26B3AA22A5FE33ED"}, c.flags),
                    .answers = {{"GET", kProjectCredentialsPath, json(200, c.answer)}},
                    .status = c.status,
                    .out = c.out,
                    .err = c.err,
                    .sent = {{.method = "GET", .path = kProjectCredentialsPath, .rawQuery = c.query}}});
  }
  // The identifier is checked locally, so the row needs no answer from the server.
  rows.push_back({.name = "a bad project sends nothing",
                  .args = {"credential", "list", "--project-id", "p-1"},
                  .status = 1,
                  .err = testkit::badUuidLine("--project-id", "p-1")});
  testkit::expectRuns(rows);
}

TEST(CredentialGet, PrintsTheMetadataRow) {
  FakeControlPlane api;
  // The answer has to be registered before the command runs, as runCli makes the request at once.
  api.on("GET", kCredentialPath, json(200, credentialJson()));
  auto res = runCli(api, {"credential", "get", std::string(kCredentialId)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kCredentialHeader + kCredentialRow);
}

TEST(CredentialRevoke, SendsTheReason) {
  const std::string revokePath = kCredentialPath + "/revoke";
  // An empty reason counts as given and goes out as "reason":"" instead of being dropped. The
  // table is written out because "revoked" is seven characters, one more than the STATUS title,
  // and widens that column beyond the shared header.
  testkit::expectRuns({
      {.name = "an empty reason is sent",
       .args = {"--yes", "credential", "revoke", std::string(kCredentialId), "--reason", ""},
       .answers = {{"POST", revokePath, json(200, credentialJson("revoked"))}},
       .out =
           "ID                                    PROJECT_ID                            STATUS   VERSION  EXPIRES_AT  "
           "          CREATED_AT\n"
           "5f0c2a1e-8b7d-4c3a-9e2f-1a2b3c4d5e6f  0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  revoked  4        "
           "2026-07-01T00:00:00Z  2026-06-19T11:41:52Z\n",
       .sent = {{.method = "POST", .path = revokePath, .body = R"({"reason":""})"}}},
  });
}

}  // namespace
}  // namespace ondrik
