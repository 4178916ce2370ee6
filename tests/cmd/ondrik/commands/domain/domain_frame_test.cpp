// The failures every Domain verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/frame_cases.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using domaintest::kAcmeId;
using testkit::VerbUnderTest;

TEST(DomainVerbs, StandardFailures) {
  const std::string id(kAcmeId);
  const std::string path = "/v1/domains/" + id;
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"domain", "create", "--slug", "a", "--display-name", "A", "--mesh-cidr", "10.0.0.0/8"},
       .method = "POST", .path = "/v1/domains", .step = "domain create: post", .word = "domain", .accepted = 201},
      {.args = {"domain", "list"}, .method = "GET", .path = "/v1/domains", .step = "domain list: get", .word = "domain",
       .reads = VerbUnderTest::Reads::OptionalRecord},
      {.args = {"domain", "get", id}, .method = "GET", .path = path, .step = "domain get", .word = "domain"},
      {.args = {"domain", "update", id, "--description", ""}, .method = "PATCH", .path = path,
       .step = "domain update: patch", .word = "domain"},
      {.args = {"--yes", "domain", "delete", id}, .method = "DELETE", .path = path, .step = "domain delete",
       .word = "domain", .accepted = 204, .reads = VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

TEST(DomainVerbs, ServerTextNeverDrivesTheTerminal) {
  const std::string id(kAcmeId);
  {
    testkit::FakeControlPlane api;
    api.on("GET", "/v1/domains/" + id,
           testkit::problem(404, "{\"title\":\"Not\\nFound\\u001b[2J\",\"detail\":\"a\\rb\\u0085c\"}"));
    auto res = testkit::runCli({"domain", "get", id});
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.err, "ondrik: Not\\nFound\\x1b[2J: a\\rb\\u0085c\n");
  }
  const std::string page = testkit::pageBody({domaintest::domainJson(kAcmeId, "ac\\u001b]0;x\\u0007me", "A\\tB")});
  {
    testkit::FakeControlPlane api;
    api.on("GET", "/v1/domains", testkit::json(200, page));
    auto res = testkit::runCli({"domain", "list"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out,
              "ID                                    SLUG            DISPLAY_NAME  CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  ac\\x1b]0;x\\ame  A\\tB          2026-06-19T11:41:52Z\n");
  }
  {
    // JSON keeps the text as the server sent it, escaped as JSON escapes it.
    testkit::FakeControlPlane api;
    api.on("GET", "/v1/domains", testkit::json(200, page));
    auto res = testkit::runCli({"--output", "json", "domain", "list"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_NE(res.out.find("\"slug\": \"ac\\u001b]0;x\\u0007me\""), std::string::npos) << res.out;
  }
}

}  // namespace
}  // namespace ondrik
