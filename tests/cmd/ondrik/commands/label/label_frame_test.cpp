// The failures every label verb shares through the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/label/samples.h"
#include "tests/testkit/frame_cases.h"

namespace ondrik {
namespace {

using labeltest::kDefinitionId;
using labeltest::kDefinitionPath;
using labeltest::kDefinitionsPath;
using labeltest::kNodeLabelsPath;
using labeltest::kObjectId;
using labeltest::kPreviewPath;
using testkit::VerbUnderTest;

// Holds each label verb to the failures that the command frame handles in one place. The test
// fills a table with one row per verb: a full command line, the method and path of its request,
// and the words its error lines carry. The whole table goes to testkit::expectStandardFailures, so
// a new verb is covered by adding a row. Ids and paths come from samples.h, and a row's command
// line and path have to name the same object.
TEST(LabelVerbs, StandardFailures) {
  const std::string id(kDefinitionId);
  // The kind must be node here, because kNodeLabelsPath has that kind and this id built in.
  const std::string object = "node:" + std::string(kObjectId);
  constexpr auto kValue = VerbUnderTest::Reads::Value;
  // Nothing goes with the two deletes, which accept 204, a status that carries no body.
  constexpr auto kNothing = VerbUnderTest::Reads::Nothing;
  // A step is the word plus the request, as in "label define list: get", except for define get and
  // both deletes, where the two texts are equal.
  const std::vector<VerbUnderTest> verbs = {
      {.args = {"label", "define", "create", "--key", "env", "--type", "enum", "--scope", "platform",
                "--applicable-kinds", "n"},
       .method = "POST", .path = kDefinitionsPath, .step = "label define create: post",
       .word = "label define create", .accepted = 201, .reads = kValue},
      {.args = {"label", "define", "list", "--scope", "platform"}, .method = "GET", .path = kDefinitionsPath,
       .step = "label define list: get", .word = "label define list", .reads = kValue},
      {.args = {"label", "define", "get", "--id", id}, .method = "GET", .path = kDefinitionPath,
       .step = "label define get", .word = "label define get", .reads = kValue},
      {.args = {"label", "define", "update", "--id", id}, .method = "PATCH", .path = kDefinitionPath,
       .step = "label define update: patch", .word = "label define update", .reads = kValue},
      {.args = {"--yes", "label", "define", "delete", "--id", id}, .method = "DELETE", .path = kDefinitionPath,
       .step = "label define delete", .word = "label define delete", .accepted = 204, .reads = kNothing},
      {.args = {"label", "object", "list", object}, .method = "GET", .path = kNodeLabelsPath,
       .step = "label object list: get", .word = "label object list", .reads = kValue},
      {.args = {"label", "object", "set", object, "--definition-id", id, "--value", "v"}, .method = "PUT",
       .path = kNodeLabelsPath, .step = "label object set: put", .word = "label object set", .reads = kValue},
      {.args = {"--yes", "label", "object", "delete", object, "--qualified-key", "env"}, .method = "DELETE",
       .path = kNodeLabelsPath, .step = "label object delete", .word = "label object delete",
       .accepted = 204, .reads = kNothing},
      {.args = {"label", "selector", "preview", "--selector", "env"}, .method = "POST", .path = kPreviewPath,
       .step = "label selector preview: post", .word = "label selector preview", .reads = kValue},
  };
  testkit::expectStandardFailures(verbs);
}

}  // namespace
}  // namespace ondrik
