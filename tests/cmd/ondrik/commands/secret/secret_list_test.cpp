// secret list against the fake control plane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/openapi/v1/client/area_projects.gen.h"
#include "tests/testkit/codec_words.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using testkit::json;
using testkit::runCli;

constexpr const char* kSecretProject = "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5d";
// Holds the project ID in lower case with hyphens. The first row below passes the same ID in
// another form and still expects this path.
const std::string kSecretsPath = std::string("/v1/projects/") + kSecretProject + "/secrets";

TEST(SecretList, OnePageOfNamesAndVersions) {
  // Builds a row that differs from the others only in its flags, body and expected result. The
  // server's answer is 200 in each such row, so `status` is the exit status of the run and not the
  // HTTP one.
  const auto plain = [](testkit::RowName name, std::vector<std::string> flags, std::string body, int status,
                        std::string out, std::string err) {
    std::vector<std::string> args{"secret", "list", "--project", kSecretProject};
    args.insert(args.end(), flags.begin(), flags.end());
    return testkit::RunCase{.name = name,
                            .args = std::move(args),
                            .answers = {{"GET", kSecretsPath, json(200, std::move(body))}},
                            .status = status,
                            .out = std::move(out),
                            .err = std::move(err),
                            .sent = {{.method = "GET", .path = kSecretsPath}}};
  };
  // The first row gives the project in upper case without hyphens and expects the canonical path,
  // and the "value" member of its body must not reach the table. Although the answer holds
  // next_cursor "c2", one GET is expected: the cursor is not followed, and only the json output
  // carries it. The last row gets its 200 but cannot decode the body, so it exits 1 with nothing
  // on stdout.
  testkit::expectRuns({
      {.name = "names and versions, the value never shown",
       .args = {"secret", "list", "--project", "7D355D7E56EAEB6503B040739412C9E7"},
       .answers = {{"GET", kSecretsPath,
                    json(200, R"({"items":[{"name":"db/password","current_version":7},)"
                              R"({"name":"tls key","current_version":12,"value":"never shown"}],)"
                              R"("next_cursor":"c2"})")}},
       .out = "NAME         CURRENT_VERSION\n"
              "db/password  7\n"
              "tls key      12\n",
       .sent = {{.method = "GET", .path = kSecretsPath}}},
      plain("no items: the header alone", {}, R"({"items":[]})", 0, "NAME  CURRENT_VERSION\n", ""),
      plain("json keeps the next cursor", {"--output", "json"},
            R"({"items":[{"name":"a","current_version":1}],"next_cursor":"c2"})", 0,
            "{\n  \"items\": [\n    {\n      \"current_version\": 1,\n      \"name\": \"a\"\n    }\n  ],\n"
            "  \"next_cursor\": \"c2\"\n}\n",
            ""),
      plain("a body that is not the list", {}, R"({"items":{}})", 1, "",
            testkit::parseResponseLine("secret list",
                                       testkit::decodeFault<client::ProjectSecretList>(R"({"items":{}})"))),
  });
}

// The group run without a subcommand counts as a request for help and exits 0. The path is matched
// with its literal {projectId} placeholder.
TEST(SecretGroup, HelpNamesTheInventoryPath) {
  auto res = runCli({"secret"});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("/v1/projects/{projectId}/secrets"), std::string::npos) << res.out;
}

TEST(SecretList, ABadProjectIsAnInputValidationError) {
  // A --project that is given but empty is a bad value and exits 2, while a missing flag is caught
  // by the parser and exits 1. The --all row passes a valid project, so the unknown flag is its
  // one fault.
  testkit::expectLocalFaults({
      {"malformed", {"secret", "list", "--project", "web"}, 2,
       testkit::notUuidLine("secret list", "--project", "web")},
      {"given empty", {"secret", "list", "--project", ""}, 2,
       testkit::notUuidLine("secret list", "--project", "")},
      {"bad hex digit", {"secret", "list", "--project", "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5z"}, 2,
       testkit::notUuidLine("secret list", "--project", "7d3c1e2a-4b5f-4a6b-9c8d-0e1f2a3b4c5z")},
      {"not given at all: the parser's required-flag check", {"secret", "list"}, 1,
       "ondrik: required flag(s) \"project\" not set\n"},
      {"no --all", {"secret", "list", "--project", kSecretProject, "--all"}, 2, "unknown flag: --all\n"},
  });
}

TEST(SecretList, TheProjectIsCheckedBeforeAnyClient) {
  // With the token and the server URL both unset, building a client would have its own reason to
  // fail. Getting the UUID line and status 2 instead shows that the flag is checked first.
  auto res = runCli({"secret", "list", "--project", "web"}, {{"KORVANE_TOKEN", testkit::kUnset}, {"KORVANE_URL", testkit::kUnset}});
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(res.err, testkit::notUuidLine("secret list", "--project", "web"));
}

}  // namespace
}  // namespace ondrik
