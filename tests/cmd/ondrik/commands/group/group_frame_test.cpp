// The failures every Group verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/group/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using grouptest::kDomain;
using grouptest::kGroup;
using grouptest::kGroupPath;
using grouptest::kGroupsPath;
using grouptest::kMemberPath;
using grouptest::kMembersPath;
using grouptest::kPrincipal;
using testkit::VerbUnderTest;

// Describes the eight group and group member verbs as a table and hands it to
// expectStandardFailures, so that the failures they share are tested in one place. A row ties a
// command line that passes the local checks to the request it makes, the status it accepts and the
// words its errors start with. A new verb needs a row here; its own output and flag checks belong
// in the other group tests.
TEST(GroupVerbs, StandardFailures) {
  const std::string group(kGroup);
  const std::string principal(kPrincipal);
  constexpr auto kValue = VerbUnderTest::Reads::Value;
  // The step text has to be given per row because it can't be derived from the word: create has
  // "group create: post", while get repeats "group get" unchanged. Creating and adding accept 201.
  // Delete and member remove accept 204 and read nothing from the body; the remaining rows rely on
  // the default status. The group delete row passes --yes, member remove does not.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"group", "create", "--domain", std::string(kDomain), "--slug", "s", "--display-name", "n", "--source",
                "manual"},
       .method = "POST", .path = kGroupsPath, .step = "group create: post", .word = "group create", .accepted = 201,
       .reads = kValue},
      {.args = {"group", "list", "--domain", std::string(kDomain)}, .method = "GET", .path = kGroupsPath,
       .step = "group list: get", .word = "group list", .reads = kValue},
      {.args = {"group", "get", "--id", group}, .method = "GET", .path = kGroupPath, .step = "group get",
       .word = "group get", .reads = kValue},
      {.args = {"group", "update", "--id", group, "--display-name", "x"}, .method = "PATCH", .path = kGroupPath,
       .step = "group update: patch", .word = "group update", .reads = kValue},
      {.args = {"--yes", "group", "delete", "--id", group}, .method = "DELETE", .path = kGroupPath,
       .step = "group delete", .word = "group delete", .accepted = 204,
       .reads = VerbUnderTest::Reads::Nothing},
      {.args = {"group", "member", "add", "--group", group, "--principal", principal, "--kind", "user", "--source",
                "manual"},
       .method = "POST", .path = kMembersPath, .step = "group member add: post", .word = "group member add",
       .accepted = 201, .reads = kValue},
      {.args = {"group", "member", "list", "--group", group}, .method = "GET", .path = kMembersPath,
       .step = "group member list", .word = "group member list", .reads = kValue},
      {.args = {"group", "member", "remove", "--group", group, "--principal", principal, "--kind", "user"},
       .method = "DELETE", .path = kMemberPath, .step = "group member remove",
       .word = "group member remove", .accepted = 204, .reads = VerbUnderTest::Reads::Nothing},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
