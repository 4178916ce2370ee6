// cloud credential create, list, get and revoke against the fake control
// plane: the payload from standard input or a file, sent only in the issue
// request and never shown; the key-value items; the limits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/cloud/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using cloudtest::args;
using cloudtest::cloudCredentialJson;
using cloudtest::kCloudCredentialsPath;
using cloudtest::kCloudCredentialTable;
using cloudtest::kCloudId;
using cloudtest::kCredentialId;
using cloudtest::kCredentialPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;
using testkit::runCliWith;
using testkit::TempDir;

// The secret and its base64 form: neither may reach standard output or error.
const std::string kCanary = "CANARY-s3cr3t-7f1e";
// The canary is 18 bytes long, a multiple of three, so its base64 form has no padding and appears
// unchanged at the start of the encoded payload. With another length the last characters would
// depend on the bytes that follow, and a search for this text could miss a leak.
const std::string kCanaryBase64 = "Q0FOQVJZLXMzY3IzdC03ZjFl";
// Arbitrary bytes around the canary, trailing line breaks included.
const std::string kPayload = kCanary + std::string("\0\xff\r\n\n", 5);
// 23 bytes give 32 characters with one "=" at the end. The payload's tail is built with an
// explicit length of 5, as a plain literal would end at its zero byte.
const std::string kPayloadBase64 = "Q0FOQVJZLXMzY3IzdC03ZjFlAP8NCgo=";

std::vector<std::string> createArgs(const std::string& payloadFile, const std::vector<std::string>& extra = {}) {
  // A payload file of "-" stands for standard input; other values are paths. Cases add further
  // flags through extra.
  return args({"cloud", "credential", "create", "--cloud-id", std::string(kCloudId), "--display-name", "deploy key",
               "--payload-file", payloadFile},
              extra);
}

// Checks a finished run for the secret in both forms, since either would give it away.
void expectNoSecret(const testkit::RunResult& res, const std::string& name) {
  testkit::expectNotWritten(res, {kCanary, kCanaryBase64}, name);
}

// The answer holds only metadata, and the table must be the same however the payload came in. The
// payload has to arrive byte for byte, with its zero byte and its trailing line breaks.
TEST(CloudCredentialCreate, SendsThePayloadAsReadAndShowsOnlyMetadata) {
  // The files are written while the table of cases is built but read only when expectRuns starts
  // the commands, so the directory has to live until the end of the test.
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdinText;
    std::string body;
  };
  // Without --key-value the body has no key_values member at all, not an empty object.
  const std::string plain = R"({"display_name":"deploy key","payload":")" + kPayloadBase64 + R"("})";
  // An item is split at its first "=" only: "a=1,b=2" gives key a with value 1,b=2, and
  // "region=eu=west" keeps the second sign in its value. Both an empty key and an empty value are
  // accepted. In the hyphen case standard input holds other text, which must not be sent.
  const Case cases[] = {
      {"standard input", createArgs("-"), kPayload, plain},
      {"a file", createArgs(dir.write("payload.bin", kPayload)), "", plain},
      {"a path ending in a hyphen is a path", createArgs(dir.write("payload-", kPayload)), "ignored", plain},
      {"each key-value occurrence is one item, commas included",
       createArgs("-", {"--key-value", "a=1,b=2", "--key-value", "region=eu=west", "--key-value", "=x",
                        "--key-value", "k="}),
       kPayload,
       R"({"display_name":"deploy key","key_values":{"":"x","a":"1,b=2","k":"","region":"eu=west"},"payload":")" +
           kPayloadBase64 + R"("})"},
      {"a later key replaces an earlier one", createArgs("-", {"--key-value", "a=1", "--key-value", "a=2"}), kPayload,
       R"({"display_name":"deploy key","key_values":{"a":"2"},"payload":")" + kPayloadBase64 + R"("})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = c.args,
                    .answers = {{"POST", kCloudCredentialsPath, json(201, cloudCredentialJson(kCredentialId))}},
                    .out = kCloudCredentialTable,
                    .sent = {{.method = "POST", .path = kCloudCredentialsPath, .body = c.body}},
                    .opts = {.stdinText = c.stdinText}});
  }
  testkit::expectRuns(rows);
}

// The limit is inclusive: exactly 1,048,576 bytes are accepted and sent without a cut.
TEST(CloudCredentialCreate, StandardInputUpToTheLimitIsSentWhole) {
  FakeControlPlane api;
  api.on("POST", kCloudCredentialsPath, json(201, cloudCredentialJson(kCredentialId)));
  auto res = runCliWith(api, createArgs("-"), {.stdinText = std::string(1048576, 'x')});
  EXPECT_EQ(res.status, 0) << res.err;
  // 1,048,576 = 3 * 349,525 + 1: that many "xxx" quanta and one lone "x".
  std::string encoded;
  for (int i = 0; i < 349525; ++i) encoded += "eHh4";
  // The one byte left over takes a padded group of its own, which brings the text to 1,398,104
  // characters.
  encoded += "eA==";
  auto reqs = api.requests("POST", kCloudCredentialsPath);
  // An ASSERT, because the next line reads the first element and would run past the end of an
  // empty vector.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"display_name":"deploy key","payload":")" + encoded + R"("})");
}

TEST(CloudCredentialCreate, LocalFaultsSendNothingAndNeverEchoTheSecret) {
  TempDir dir;
  // 18 bytes past the limit, with the canary in front so that a message quoting the start of the
  // input would show it.
  const std::string over = kCanary + std::string(1048576, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string stdinText;
    int status;
    std::string err;
  };
  // The empty file is run with a full standard input, which shows that the command does not fall
  // back to it. Item places count from 1, so the bad second item is "item 2". When the payload is
  // empty and an item is bad too, the payload is reported. Failed reads end with status 1, an
  // empty payload or a bad item with 2.
  const Case cases[] = {
      {"empty standard input", createArgs("-"), "", 2,
       "ondrik: cloud credential create: --payload-file resolved to zero bytes\n"},
      {"an empty file", createArgs(dir.write("empty", "")), kPayload, 2,
       "ondrik: cloud credential create: --payload-file resolved to zero bytes\n"},
      // Refused whole rather than cut: a cut credential would be stored wrong.
      {"standard input past the limit", createArgs("-"), over, 1,
       "ondrik: --payload-file: read stdin: input exceeds the 1048576-byte limit\n"},
      {"a file past the limit", createArgs(dir.write("big", over)), "", 1,
       "ondrik: --payload-file: read " + dir.file("big") + ": input exceeds the 1048576-byte limit\n"},
      {"no such file", createArgs(dir.file("none")), "", 1,
       "ondrik: --payload-file: open " + dir.file("none") + ": no such file or directory\n"},
      {"a directory", createArgs(dir.path()), "", 1, "ondrik: --payload-file: read " + dir.path() + ": is a directory\n"},
      {"the cloud id first",
       {"cloud", "credential", "create", "--cloud-id", "nope", "--display-name", "d", "--payload-file", "-"}, "", 1,
       testkit::badUuidLine("--cloud-id", "nope")},
      // The item may be the secret itself: its place is named, never its text.
      {"a key-value item without =", createArgs("-", {"--key-value", "a=1", "--key-value", kCanary}), kPayload, 2,
       "ondrik: --key-value item 2: expected key=value\n"},
      {"the payload before the items", createArgs("-", {"--key-value", kCanary}), "", 2,
       "ondrik: cloud credential create: --payload-file resolved to zero bytes\n"},
      {"required flags", {"cloud", "credential", "create", "--payload-file", "-"}, kPayload, 1,
       "ondrik: required flag(s) \"cloud-id\", \"display-name\" not set\n"},
  };
  // Each line is given whole, and none holds the secret.
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // Guards the table itself: an expected message that held the secret would make a leak look
    // like a pass.
    ASSERT_EQ(c.err.find(kCanary), std::string::npos) << c.name;
    ASSERT_EQ(c.err.find(kCanaryBase64), std::string::npos) << c.name;
    rows.push_back(
        {.name = c.name, .args = c.args, .status = c.status, .err = c.err, .opts = {.stdinText = c.stdinText}});
  }
  testkit::expectRuns(rows);
}

// Covers successes in three output formats as well as failed answers. The runs are made one by
// one, because the output has to be searched for the secret and not only compared.
TEST(CloudCredentialCreate, TheSecretIsAbsentFromEveryOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    testkit::Answer answer;
    int status;
    std::string err = {};  // the whole of standard error, where given
  };
  // Create accepts 201 only, so even a well-formed document sent with 200 is a failure.
  const Case cases[] = {
      {"text", createArgs("-"), json(201, cloudCredentialJson(kCredentialId)), 0},
      {"json", args({"--output", "json"}, createArgs("-")), json(201, cloudCredentialJson(kCredentialId)), 0},
      {"yaml", args({"--output", "yaml"}, createArgs("-")), json(201, cloudCredentialJson(kCredentialId)), 0},
      {"a problem", createArgs("-"), testkit::problem(422, R"({"title":"Unprocessable","code":"bad_payload"})"), 1},
      {"an unexpected status", createArgs("-"), json(200, cloudCredentialJson(kCredentialId)), 1},
      // A server or proxy may quote the request back: the body is not shown.
      {"an unexpected status quoting the request", createArgs("-"), testkit::raw(500, "text/plain", kCanary), 1,
       "ondrik: HTTP 500: response body withheld (it may carry a secret)\n"},
      {"an empty answer", createArgs("-"), json(201, ""), 1},
  };
  for (const auto& c : cases) {
    // A new control plane for each case, so that the count of one request below is not raised by
    // earlier cases.
    FakeControlPlane api;
    api.on("POST", kCloudCredentialsPath, c.answer);
    auto res = runCliWith(api, c.args, {.stdinText = kPayload});
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.err;
    if (!c.err.empty()) {
      EXPECT_EQ(res.err, c.err) << c.name;
    }
    ASSERT_EQ(api.requests().size(), 1u) << c.name;
    // Proves that the secret really went out. Without this, a command that never read the payload
    // would pass the search that follows.
    EXPECT_NE(api.requests()[0].body.find(kPayloadBase64), std::string::npos) << c.name;
    expectNoSecret(res, c.name);
  }
}

TEST(CloudCredentialCreate, TransportFailureNamesTheStepOnly) {
  std::string url;
  {
    // Started only to obtain a URL and gone at the end of this block, so the command is pointed at
    // an address where this server no longer answers.
    FakeControlPlane gone;
    url = gone.url();
  }
  // No control plane is passed here, so the URL and the token have to be set through the
  // environment.
  auto res = runCliWith(createArgs("-"), {.env = {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}}, .stdinText = kPayload});
  EXPECT_EQ(res.status, 1);
  // Only the start is compared, as the text after "post: " is the transport's own.
  EXPECT_TRUE(res.err.starts_with("ondrik: cloud credential create: post: ")) << res.err;
  expectNoSecret(res, "transport failure");
}

TEST(CloudCredentialList, PrintsThePageAndNeedsARecord) {
  struct Case {
    const char* name;
    std::string answer;
    int status;
    std::string out;
    std::string err;
  };
  const std::string page = R"({"items":[)" + cloudCredentialJson(kCredentialId) + R"(],"next_cursor":"c9"})";
  // The page carries a next cursor that the table does not show. An empty items array is a valid
  // page and prints the headings with status 0, while an empty body prints nothing and ends with
  // status 1.
  const Case cases[] = {
      {"a page", page, 0, kCloudCredentialTable, ""},
      {"no items", R"({"items":[]})", 0, "ID  CLOUD_ID  DISPLAY_NAME  STATUS  VERSION  EXPIRES_AT\n", ""},
      // Unlike the inventory's list, an empty body is no empty page.
      {"an empty body", "", 1, "", "ondrik: cloud credential list: empty response body\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = {"cloud", "credential", "list", "--cloud-id", std::string(kCloudId)},
                    .answers = {{"GET", kCloudCredentialsPath, json(200, c.answer)}},
                    .status = c.status,
                    .out = c.out,
                    .err = c.err,
                    .sent = {{.method = "GET", .path = kCloudCredentialsPath}}});
  }
  testkit::expectRuns(rows);
}

// Get needs only the credential's own id and no --cloud-id.
TEST(CloudCredentialGet, PrintsTheMetadataRow) {
  FakeControlPlane api;
  api.on("GET", kCredentialPath, json(200, cloudCredentialJson(kCredentialId)));
  auto res = runCli(api, {"cloud", "credential", "get", std::string(kCredentialId)});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, kCloudCredentialTable);
}

TEST(CloudCredentialRevoke, SendsTheReasonVerbatim) {
  const std::string revokePath = kCredentialPath + "/revoke";
  // An empty reason is still sent, as an empty string and not as a missing key. The other one
  // keeps its outer blanks and its comma.
  for (const std::string reason : {"", " key leaked, rotate "}) {
    FakeControlPlane api;
    api.on("POST", revokePath, json(200, cloudCredentialJson(kCredentialId, "revoked")));
    auto res = runCli(api, {"--yes", "cloud", "credential", "revoke", std::string(kCredentialId), "--reason", reason});
    EXPECT_EQ(res.status, 0) << res.err;
    // Two blanks on either side match the word as a table cell, taken from the revoked status in
    // the answer.
    EXPECT_NE(res.out.find("  revoked  "), std::string::npos) << res.out;
    auto reqs = api.requests("POST", revokePath);
    ASSERT_EQ(reqs.size(), 1u);
    // The reason is pasted into the expected JSON without escaping, so a new one with a quote or a
    // backslash would need its escaped form here.
    EXPECT_EQ(reqs[0].body, R"({"reason":")" + reason + R"("})");
  }
}

}  // namespace
}  // namespace ondrik
