// What domain-idp prints of a binding: the secret reference masked in every
// format unless revealed, the warning first when it is.
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/domain_idp/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using idptest::bindingJson;
using idptest::kBindingId;
using idptest::kBindingPath;
using idptest::kCanaryRef;
using testkit::json;

// Checks what domain-idp get and list print for a binding whose secret reference is a known canary
// string. The expected output for each format comes from small builders that take the reference as
// it should appear, so a masked and a revealed case differ only in that argument and in the
// warning expected on the error stream. The last test turns to failures, where neither the warning
// nor the canary may appear even with --reveal-secrets. Rows are collected first and then run by
// the testkit.
const std::string kWarning =
    "WARNING: --reveal-secrets is set; sensitive fields will be printed verbatim. This invocation is audit-logged.\n";
// The padding fits full rows, with the id and domain columns as wide as a 36-character UUID. An
// empty list has nothing to pad for, so its header is written out separately with two-space gaps.
const std::string kHeader =
    "ID                                    DOMAIN                                CLIENT_ID   ISSUER               "
    "JIT_POLICY  STATUS  CLIENT_SECRET_REF\n";

// Claim names that look secret are values inside claim_mappings, not keys of
// the binding: they are never masked.
const std::string kClaims = R"("claim_mappings":{"session_token":"api_key"},"required_acr":["mfa"],)";

// Doubled braces are how fmt writes a literal brace; the single pair takes the reference. Keys are
// expected in alphabetical order, and the timestamps keep the offset and fraction the server sent.
// The session_token entry shows that masking does not reach into claim_mappings.
std::string jsonOut(std::string_view ref) {
  return fmt::format(R"({{
  "claim_mappings": {{
    "session_token": "api_key"
  }},
  "client_id": "ondrik-cli",
  "client_secret_ref": "{}",
  "created_at": "2026-06-19T13:41:52.5+02:00",
  "discovery_url": "https://idp.example/.well-known/openid-configuration",
  "domain_id": "11111111-2222-4333-8444-555555555555",
  "id": "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
  "issuer": "https://idp.example",
  "jit_policy": "allow",
  "required_acr": [
    "mfa"
  ],
  "status": "active",
  "updated_at": "2026-06-20T08:00:00Z"
}}
)",
                     ref);
}

// The reference goes in exactly as passed, so the caller supplies any YAML quoting. The masked
// case passes '***' with its quotes, because a plain scalar starting with an asterisk would read
// as an alias. The timestamps are quoted so that they stay strings.
std::string yamlOut(std::string_view ref) {
  return fmt::format(R"(claim_mappings:
  session_token: api_key
client_id: ondrik-cli
client_secret_ref: {}
created_at: "2026-06-19T13:41:52.5+02:00"
discovery_url: https://idp.example/.well-known/openid-configuration
domain_id: 11111111-2222-4333-8444-555555555555
id: 0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b
issuer: https://idp.example
jit_policy: allow
required_acr:
  - mfa
status: active
updated_at: "2026-06-20T08:00:00Z"
)",
                     ref);
}

// The gap after allow pads it to the width of JIT_POLICY, ten characters, plus the two between
// columns. The row ends straight after the reference.
std::string textRow(std::string_view ref) {
  return fmt::format(
      "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  11111111-2222-4333-8444-555555555555  ondrik-cli  https://idp.example  "
      "allow       active  {}\n",
      ref);
}

TEST(DomainIDPMasking, TheReferenceShowsOnlyWhenRevealedInEveryFormat) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string out;
    std::string err;
  };
  // The same binding is served in each case, so the flags alone explain the differences. The flag
  // order is swapped in the last row, which shows that --reveal-secrets works on either side of
  // --output.
  const Case cases[] = {
      {"text", {}, kHeader + textRow("***"), ""},
      {"json", {"--output", "json"}, jsonOut("***"), ""},
      {"yaml", {"--output", "yaml"}, yamlOut("'***'"), ""},
      {"text revealed", {"--reveal-secrets"}, kHeader + textRow(kCanaryRef), kWarning},
      {"json revealed", {"--output", "json", "--reveal-secrets"}, jsonOut(kCanaryRef), kWarning},
      {"yaml revealed", {"--reveal-secrets", "--output", "yaml"}, yamlOut(kCanaryRef), kWarning},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"domain-idp", "get", "--id", std::string(kBindingId)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    rows.push_back({.name = c.name,
                    .args = args,
                    .answers = {{"GET", kBindingPath, json(200, bindingJson(kCanaryRef, kClaims))}},
                    .out = c.out,
                    .err = c.err});
  }
  testkit::expectRuns(rows);
}

TEST(DomainIDPMasking, ListMasksEveryRowAndIsABareArray) {
  // The second binding has an empty reference and uses the domain's id as its own, which makes its
  // row easy to tell from the first.
  const std::string page = "[" + bindingJson(kCanaryRef) + "," + bindingJson("", "", idptest::kDomainId) + "]";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> flags;
    std::string out;
    std::string err;
  };
  // Stops just before the reference so that each case can add its own ending: "***" when masked,
  // nothing when revealed. The revealed row therefore ends in the two spaces of the column gap.
  const std::string secondRow =
      "11111111-2222-4333-8444-555555555555  11111111-2222-4333-8444-555555555555  ondrik-cli  https://idp.example  "
      "allow       active  ";
  // Masking the empty reference means the table gives no hint whether one is set. The warning
  // follows the flag and not the data, so it is expected even when the list is empty.
  const Case cases[] = {
      // An empty reference is masked too.
      {"text", page, {}, kHeader + textRow("***") + secondRow + "***\n", ""},
      {"text revealed", page, {"--reveal-secrets"}, kHeader + textRow(kCanaryRef) + secondRow + "\n", kWarning},
      {"empty text", "[]", {}, "ID  DOMAIN  CLIENT_ID  ISSUER  JIT_POLICY  STATUS  CLIENT_SECRET_REF\n", ""},
      {"empty json", "[]", {"--output", "json"}, "[]\n", ""},
      {"empty yaml revealed", "[]", {"--output", "yaml", "--reveal-secrets"}, "[]\n", kWarning},
      // Only the keys each binding has.
      {"json of one binding",
       "[" + bindingJson(kCanaryRef) + "]",
       {"--output", "json"},
       R"([
  {
    "client_id": "ondrik-cli",
    "client_secret_ref": "***",
    "created_at": "2026-06-19T13:41:52.5+02:00",
    "discovery_url": "https://idp.example/.well-known/openid-configuration",
    "domain_id": "11111111-2222-4333-8444-555555555555",
    "id": "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b",
    "issuer": "https://idp.example",
    "jit_policy": "allow",
    "status": "active",
    "updated_at": "2026-06-20T08:00:00Z"
  }
]
)",
       ""},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    std::vector<std::string> args{"domain-idp", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    rows.push_back({.name = c.name,
                    .args = args,
                    .answers = {{"GET", "/v1/admin/idp", json(200, c.body)}},
                    .out = c.out,
                    .err = c.err});
  }
  testkit::expectRuns(rows);
}

// A command that fails writes no warning, and no failure quotes the
// reference, revealed or not.
TEST(DomainIDPMasking, FailuresWriteNeitherTheWarningNorTheReference) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    std::string err;
  };
  // Three ways a get can fail: a problem document that parses and is summarised, a valid binding
  // under a status get does not accept, and a problem answer whose body is not JSON. The last two
  // bodies hold the canary, so quoting any of the body would risk printing it.
  const Case cases[] = {
      {"problem", testkit::problem(404, R"({"title":"Not Found","code":"idp_binding_not_found"})"),
       "ondrik: Not Found (idp_binding_not_found)\n"},
      {"binding under an unexpected status", json(201, bindingJson(kCanaryRef)),
       "ondrik: HTTP 201: response body withheld (it may carry a secret)\n"},
      {"binding under a problem type it does not fit", testkit::problem(500, "not json " + std::string(kCanaryRef)),
       "ondrik: HTTP 500: response body withheld (it may carry a secret)\n"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The exit status follows the answer: 404 gives 4, while 201 and 500 give 1. The flag is set
    // in each run, so a warning written before the outcome is known would spoil the expected error
    // text.
    rows.push_back({.name = c.name,
                    .args = {"domain-idp", "get", "--reveal-secrets", "--id", std::string(kBindingId)},
                    .answers = {{"GET", kBindingPath, c.answer}},
                    .status = c.answer.status == 404 ? 4 : 1,
                    .err = c.err});
  }
  testkit::expectRuns(rows);
}

}  // namespace
}  // namespace ondrik
