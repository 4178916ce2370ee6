// kubeconfig end to end on standard output: the request the control plane
// receives, the document byte for byte, and the faults that stop the run
// before anything is written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/kubeconfig/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/run_cli.h"
#include "tests/testkit/temp_dir.h"

namespace ondrik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using kubeconfigtest::document;
using kubeconfigtest::issuedJson;
using kubeconfigtest::kSessionsPath;
using kubeconfigtest::kToken;
using kubeconfigtest::kubeconfigArgs;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs kubeconfig with the document mostly going to standard output, and pins the issue request's
// JSON body, the printed YAML and the effect of faults. The first test varies the flags but
// scripts the same session each time, so differences may show in the request and never in the
// document. Quoting and local faults are rows for testkit::expectRuns, and refused or broken
// answers come from testkit::issueFailures. kResource is the member that each expected body
// repeats; the doubled braces around it are how fmt writes literal ones.
constexpr std::string_view kResource = R"("resource_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2")";

TEST(Kubeconfig, SendsTheTargetAndPrintsTheDocument) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string body;
  };
  // Bodies are compared as text with their keys in alphabetical order, which is why
  // requested_ttl_seconds stands between kind and resource_id. The ttl rows sit on both sides of
  // the threshold: -5 and 0 leave the member out, 1 puts it in. Groups keep the order they were
  // given in and are not split, so "b,c" then "a" is sent as two groups.
  const Case cases[] = {
      {"user alone", kubeconfigArgs(),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
      {"groups in order, a comma kept inside its group",
       kubeconfigArgs({"--impersonate-group", "b,c", "--impersonate-group", "a"}),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"impersonate_groups":["b,c","a"],"user":"alice"}}}}}})",
                   kResource)},
      {"a group given empty is a group", kubeconfigArgs({"--impersonate-group", ""}),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"impersonate_groups":[""],"user":"alice"}}}}}})",
                   kResource)},
      {"ttl 0 is not sent", kubeconfigArgs({"--ttl-seconds", "0"}),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
      {"ttl -5 is not sent", kubeconfigArgs({"--ttl-seconds", "-5"}),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
      {"ttl 1 is sent", kubeconfigArgs({"--ttl-seconds", "1"}),
       fmt::format(R"({{"kind":"k8s","requested_ttl_seconds":1,{},"target":{{"k8s":{{"user":"alice"}}}}}})",
                   kResource)},
      {"json output changes nothing", [] {
         // kubeconfigArgs appends its extra words, but --output is a root flag and belongs before
         // the command word, so it is inserted at the front here.
         auto a = kubeconfigArgs();
         a.insert(a.begin(), {"--output", "json"});
         return a;
       }(),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
      {"yaml output and the root reveal switch change nothing", [] {
         auto a = kubeconfigArgs();
         // The document carries the token in full with or without this switch, so the expected
         // output is the same.
         a.insert(a.begin(), {"--output", "yaml", "--reveal-secrets"});
         return a;
       }(),
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
      {"other UUID forms are sent canonical",
       {"kubeconfig", "--project-id", "{0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B}", "--resource-id",
        "7D4448409DC011D1B2455FFDCE74FAD2", "--impersonate-user", "alice"},
       fmt::format(R"({{"kind":"k8s",{},"target":{{"k8s":{{"user":"alice"}}}}}})", kResource)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeControlPlane api;
    // The path contains the project id in canonical form, so the row that gives it in upper case
    // and braces gets its answer only if the command converts it first.
    api.on("POST", kSessionsPath, json(201, issuedJson()));
    auto res = runCli(api, c.args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, document());
    EXPECT_EQ(res.err, "");
    auto reqs = api.requests("POST", kSessionsPath);
    // Stops here on any other count, because the checks below index the first request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + testkit::kTestToken);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  }
}

TEST(Kubeconfig, QuotesTheServerAndTokenWhereYamlNeedsIt) {
  // The issued session with `endpoint` and `token`, and the document with
  // the server and token as YAML must write them.
  const auto row = [](std::string name, std::string_view endpoint, std::string_view token,
                      std::string_view serverYaml, std::string_view tokenYaml) {
    // The answer gets the raw endpoint and token, while document() gets them as they must look in
    // the file, quotes included.
    return testkit::RunCase{.name = std::move(name),
                            .args = kubeconfigArgs(),
                            .answers = {{"POST", kSessionsPath, json(201, issuedJson(endpoint, token))}},
                            .out = document(serverYaml, tokenYaml)};
  };
  testkit::expectRuns({
      row("never a second scheme or a trailing slash", "10.1.2.3:6443", "t", "https://10.1.2.3:6443", "t"),
      row("IPv6 endpoint", "[fd00::1]:6443", "t", "https://[fd00::1]:6443", "t"),
      row("endpoint with a comment sign", "proxy #1:6443", "t", "'https://proxy #1:6443'", "t"),
      row("token with a colon and a blank", "10.1.2.3:6443", "a: b", "https://10.1.2.3:6443", "'a: b'"),
      row("token with a comment sign", "10.1.2.3:6443", "tok #x", "https://10.1.2.3:6443", "'tok #x'"),
      row("token with leading blanks", "10.1.2.3:6443", "  tok", "https://10.1.2.3:6443", "'  tok'"),
      row("token that reads as a number", "10.1.2.3:6443", "12345", "https://10.1.2.3:6443", "\"12345\""),
      row("token that reads as a boolean", "10.1.2.3:6443", "yes", "https://10.1.2.3:6443", "\"yes\""),
      row("token with an apostrophe", "10.1.2.3:6443", "it's", "https://10.1.2.3:6443", "it's"),
  });
}

TEST(Kubeconfig, IssueFailuresWriteNothing) {
  for (const auto& c : testkit::issueFailures("kubeconfig", kToken)) {
    SCOPED_TRACE(c.name);
    // Each failure runs once per destination, with a new directory and a new fake, so an empty
    // listing proves that this run left no file, not even a temporary one.
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(toFile ? "to a file" : "to stdout");
      testkit::TempDir dir;
      FakeControlPlane api;
      api.on("POST", kSessionsPath, c.answer);
      auto args = kubeconfigArgs();
      if (toFile) args.insert(args.end(), {"--output-file", dir.file("kc")});
      auto res = runCli(api, args);
      EXPECT_EQ(res.status, c.status);
      // Compared by its start, so the expected text may stop before wording that varies.
      EXPECT_THAT(res.err, StartsWith(c.err));
      // The token must stay out of error messages whatever the answer contained.
      EXPECT_THAT(res.err, Not(HasSubstr(kToken)));
      EXPECT_EQ(res.out, "");
      EXPECT_TRUE(dir.list().empty());
      // One request and no more: a failed issue is not tried again.
      EXPECT_EQ(api.requests().size(), 1u);
    }
  }
}

// No row scripts an answer, so any request fails it.
TEST(Kubeconfig, LocalFaultsSendNothing) {
  // Copied into std::string because the urn row joins the id to a literal, which a string_view
  // cannot do here.
  const std::string project(kubeconfigtest::kProjectId), resource(kubeconfigtest::kResourceId);
  // The rows show an order of checks: missing required flags, then the project id, then the
  // resource id, then the impersonated user. The first three exit with 1 even though the user is
  // missing as well, which alone exits with 2. The urn row is one letter away from the valid
  // "urn:uuid:" prefix. In the last row every flag is valid and just the token is missing, which
  // exits with 3.
  testkit::expectRuns({
      {.name = "no flags",
       .args = {"kubeconfig"},
       .status = 1,
       .err = "ondrik: required flag(s) \"project-id\", \"resource-id\" not set\n"},
      {.name = "bad project id comes first",
       .args = {"kubeconfig", "--project-id", "abc", "--resource-id", "def"},
       .status = 1,
       .err = testkit::badUuidLine("--project-id", "abc")},
      {.name = "bad resource id",
       .args = {"kubeconfig", "--project-id", project, "--resource-id", "urn:uuix:" + project},
       .status = 1,
       .err = testkit::badUuidLine("--resource-id", "urn:uuix:" + project)},
      {.name = "no impersonated user",
       .args = {"kubeconfig", "--project-id", project, "--resource-id", resource},
       .status = 2,
       .err = "ondrik: --impersonate-user is required\n"},
      {.name = "empty impersonated user",
       .args = {"kubeconfig", "--project-id", project, "--resource-id", resource, "--impersonate-user", ""},
       .status = 2,
       .err = "ondrik: --impersonate-user is required\n"},
      {.name = "extra word",
       .args = kubeconfigArgs({"extra"}),
       .status = 2,
       .err = "unknown command \"extra\" for \"ondrik kubeconfig\"\n"},
      {.name = "no token",
       .args = kubeconfigArgs(),
       .status = 3,
       .err = "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n",
       .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}},
  });
}

}  // namespace
}  // namespace ondrik
