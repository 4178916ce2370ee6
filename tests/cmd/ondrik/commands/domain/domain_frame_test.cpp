// What the Domain family shows of server text, and its group's help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using domaintest::kAcmeId;

// Runs the domain commands and checks the text they print: the help for the bare group, and names,
// slugs and error texts that contain control characters. The bare group prints its help to
// standard output and succeeds.
TEST(DomainGroup, ItsHelpSaysWhatItManages) {
  auto res = testkit::runCli({"domain"});
  EXPECT_EQ(res.status, 0);
  EXPECT_NE(res.out.find("Manage Domains through the /v1/domains endpoints"), std::string::npos) << res.out;
}

TEST(DomainVerbs, ServerTextNeverDrivesTheTerminal) {
  const std::string id(kAcmeId);
  {
    testkit::FakeControlPlane api;
    // The server sends a newline, an escape, a carriage return and the control character U+0085.
    // Each must come out as visible text, and the 404 gives status 4.
    api.on("GET", "/v1/domains/" + id,
           testkit::problem(404, "{\"title\":\"Not\\nFound\\u001b[2J\",\"detail\":\"a\\rb\\u0085c\"}"));
    auto res = testkit::runCli(api, {"domain", "get", id});
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.err, "ondrik: Not\\nFound\\x1b[2J: a\\rb\\u0085c\n");
  }
  // Its slug has an escape and a bell. The SLUG column is measured on the escaped text, 14
  // characters, and not on the raw bytes.
  const std::string page = testkit::pageBody({domaintest::domainJson(kAcmeId, "ac\\u001b]0;x\\u0007me", "A\\tB")});
  {
    testkit::FakeControlPlane api;
    api.on("GET", "/v1/domains", testkit::json(200, page));
    auto res = testkit::runCli(api, {"domain", "list"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out,
              "ID                                    SLUG            DISPLAY_NAME  CREATED_AT\n"
              "0190a5b2-3c4d-7e8f-9a0b-1c2d3e4f5a6b  ac\\x1b]0;x\\ame  A\\tB          2026-06-19T11:41:52Z\n");
  }
  {
    // JSON keeps the text as the server sent it, escaped as JSON escapes it.
    testkit::FakeControlPlane api;
    // The same page as in the text run, so only the output format differs.
    api.on("GET", "/v1/domains", testkit::json(200, page));
    auto res = testkit::runCli(api, {"--output", "json", "domain", "list"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_NE(res.out.find("\"slug\": \"ac\\u001b]0;x\\u0007me\""), std::string::npos) << res.out;
  }
}

}  // namespace
}  // namespace ondrik
