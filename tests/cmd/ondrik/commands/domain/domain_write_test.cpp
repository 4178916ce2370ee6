// domain create, update and delete against the fake control plane.
#include <gtest/gtest.h>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_words.h"
#include "tests/testkit/local_faults.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using domaintest::domainJson;
using domaintest::kAcmeId;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

// Runs the domain create, update and delete verbs against a fake HTTP server and pins the exit
// status, the printed text and the request body. Most tests build rows of arguments, canned
// answers and expected results and hand them to a testkit runner. The create success test and the
// transport test call runCli directly, which lets them look at a recorded header or at part of an
// error line. Update and delete share this one path, which ends in the canonical id.
const std::string kAcmePath = "/v1/domains/" + std::string(kAcmeId);

TEST(DomainCreate, SendsTheFlagsUncheckedAndPrintsTheRow) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string body;
  };
  // An empty description expects the same body as no description, so on create the key is left
  // out, whereas update sends it as an empty string. The malformed CIDR and the capitalised slug
  // must arrive exactly as typed, and the keys are expected in alphabetical order because the body
  // is compared as text.
  const Case cases[] = {
      {"no description", {}, R"({"mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
      {"empty description", {"--description", ""}, R"({"mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
      {"description",
       {"--description", "tenant one"},
       R"({"description":"tenant one","mesh_cidr":"not a cidr","name":"Acme Corp","slug":"Acme_Corp"})"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps the count of one request below about this case alone.
    FakeControlPlane api;
    // The answer carries the slug acme while the flag says Acme_Corp, so the expected table can
    // only come from the response and not from an echo of the flags.
    api.on("POST", "/v1/domains", json(201, domainJson(kAcmeId, "acme")));
    std::vector<std::string> args{"domain", "create", "--slug", "Acme_Corp", "--display-name", "Acme Corp",
                                  "--mesh-cidr", "not a cidr"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto res = runCli(api, args);
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    // The sample's creation time is 13:41:52.5 at +02:00; the table shows it in UTC without the
    // fraction, hence 11:41:52Z.
    EXPECT_EQ(res.out,
              "ID                                    SLUG  DISPLAY_NAME  CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  Acme Corp     2026-06-19T11:41:52Z\n")
        << c.name;
    auto reqs = api.requests("POST", "/v1/domains");
    // This has to be an ASSERT: with no recorded request, going on to reqs[0] would read past the
    // end of an empty vector.
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, c.body) << c.name;
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json") << c.name;
  }
}

TEST(DomainCreate, Failures) {
  // Builds a row whose arguments are accepted locally, so the answer alone decides the failure;
  // only the name, the answer and the error line vary.
  auto answered = [](testkit::RowName name, testkit::Answer answer, std::string err) {
    return testkit::RunCase{
        .name = std::move(name),
        .args = {"domain", "create", "--slug", "a", "--display-name", "A", "--mesh-cidr", "10.0.0.0/8"},
        .answers = {{"POST", "/v1/domains", std::move(answer)}},
        .status = 1,
        .err = std::move(err)};
  };
  // Create takes 201 only: a well-formed domain under 200 still fails, with its body quoted up to
  // 256 bytes, which cuts this sample inside the updated_at value. An empty --slug counts as set,
  // so the missing-flag line names just the other two. A missing token has its own exit status, 3,
  // where the other failures here give 1.
  testkit::expectRuns({
      answered("a malformed identifier in the answer", json(201, "{\"id\":\"nope\"}"),
               testkit::parseResponseLine("domain", testkit::uuidFault("nope"))),
      answered("conflict problem", testkit::problem(409, R"({"title":"Conflict","code":"slug_taken"})"),
               "ondrik: Conflict (slug_taken)\n"),
      answered("200 is not the accepted status", json(200, domainJson(kAcmeId, "acme")),
               "ondrik: HTTP 200: " + domainJson(kAcmeId, "acme").substr(0, 256) + "\n"),
      {.name = "required flags are reported together",
       .args = {"domain", "create", "--slug", ""},
       .status = 1,
       .err = "ondrik: required flag(s) \"display-name\", \"mesh-cidr\" not set\n"},
      {.name = "no token stops before any request",
       .args = {"domain", "create", "--slug", "a", "--display-name", "A", "--mesh-cidr", "m"},
       .status = 3,
       .err = "authentication required: run 'ondrik login --server <url>' (or set KORVANE_TOKEN / --token-file)\n",
       .opts = {.env = {{"KORVANE_TOKEN", testkit::kUnset}}}},
  });
}

TEST(DomainUpdate, SendsOnlyTheGivenFields) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  // An empty value is a change to send, not a flag to drop: --display-name "" becomes "name":"" in
  // the body. Flags that are not given leave no key behind.
  const Case cases[] = {
      {{"--description", ""}, R"({"description":""})"},
      {{"--mesh-cidr", "10.1.0.0/16", "--display-name", ""}, R"({"mesh_cidr":"10.1.0.0/16","name":""})"},
  };
  std::vector<testkit::RunCase> rows;
  for (const auto& c : cases) {
    // The id is typed in upper case while the path the server answers on is in lower case, so the
    // row succeeds only if the command normalises the id before building the URL.
    std::vector<std::string> args{"domain", "update", "0190A5B2-3C4D-7E8F-9A0B-1C2D3E4F5A6B"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    rows.push_back({.name = c.body,
                    .args = args,
                    .answers = {{"PATCH", kAcmePath, json(200, domainJson(kAcmeId, "acme"))}},
                    .out = "ID                                    SLUG  DISPLAY_NAME  CREATED_AT\n"
                           "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  acme  Acme Corp     2026-06-19T11:41:52Z\n",
                    .sent = {{.method = "PATCH", .path = kAcmePath, .body = c.body}}});
  }
  testkit::expectRuns(rows);
}

TEST(DomainUpdate, LocalFaultsComeBeforeAnyRequest) {
  // The second row has both faults, a bad id and no field flag, and expects the id's line with
  // status 1. The id is therefore checked before the rule that at least one field must be set,
  // which gives status 2.
  testkit::expectLocalFaults({
      {{"domain", "update", std::string(kAcmeId)},
       2,
       "ondrik: domain update: at least one of --display-name, --description, --mesh-cidr must be set\n"},
      {{"domain", "update", "nope"}, 1, testkit::badUuidLine("id", "nope")},
      {{"domain", "update", "nope", "--description", "x"}, 1, testkit::badUuidLine("id", "nope")},
  });
}

TEST(DomainDelete, LocalFaultsComeBeforeAnyRequest) {
  // A bad id is refused even though --yes has already given the confirmation.
  testkit::expectLocalFaults({
      {{"domain", "delete"}, "ondrik: accepts 1 arg(s), received 0\n"},
      {{"--yes", "domain", "delete", "not-a-uuid"}, testkit::badUuidLine("id", "not-a-uuid")},
  });
}

TEST(DomainDelete, WithYesIsSilentOn204AndA200IsAnUnexpectedStatus) {
  // The --yes flag stands after the id in one row and before the command in the other, and both
  // must work. An empty body under 200 leaves nothing to quote, so the line ends in "unexpected
  // response".
  testkit::expectRuns({
      {.name = "204",
       .args = {"domain", "delete", std::string(kAcmeId), "--yes"},
       .answers = {{"DELETE", kAcmePath, testkit::empty(204)}}},
      {.name = "200",
       .args = {"--yes", "domain", "delete", std::string(kAcmeId)},
       .answers = {{"DELETE", kAcmePath, json(200, "")}},
       .status = 1,
       .err = "ondrik: HTTP 200: unexpected response\n"},
  });
}

TEST(DomainDelete, TransportFailureCarriesThePath) {
  std::string url;
  {
    // The server is started only to obtain a URL and is destroyed at the end of this block, so the
    // command then connects to an address where it no longer runs.
    FakeControlPlane gone;
    url = gone.url();
  }
  auto res = runCli({"--yes", "domain", "delete", std::string(kAcmeId)}, {{"KORVANE_URL", url}, {"KORVANE_TOKEN", "t"}});
  EXPECT_EQ(res.status, 1);
  // Only the start of the line is compared, because the rest is the transport's own text. The next
  // check rejects a prefix that names the step again after the verb, as in "domain delete:
  // delete".
  EXPECT_TRUE(res.err.starts_with("ondrik: domain delete: ")) << res.err;
  EXPECT_EQ(res.err.find("domain delete: delete"), std::string::npos) << res.err;
}

}  // namespace
}  // namespace ondrik
