// The failures every Domain verb shares through the frame.
#include <gtest/gtest.h>

#include <string>

#include "tests/cmd/ondrik/commands/domain/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using domaintest::kAcmeId;
using testkit::VerbUnderTest;

TEST(DomainVerbs, StandardFailures) {
  const std::string id(kAcmeId);
  const std::string path = "/v1/domains/" + id;
  const VerbUnderTest verbs[] = {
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
  for (const auto& v : verbs) {
    SCOPED_TRACE(v.step);
    testkit::expectStandardFailures(v);
  }
}

}  // namespace
}  // namespace ondrik
