// label selector preview against the fake control plane: the expression as
// typed, the server's errors as rows, the parsed tree walked pre-order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/label/samples.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using labeltest::kPreviewPath;
using testkit::FakeControlPlane;
using testkit::json;
using testkit::runCli;

const std::string kAndTree =
    R"({"op":"and","children":[{"op":"eq","key":"env","value":"prod"},)"
    R"({"op":"in","key":"tier","values":["a","b"]}]})";

TEST(LabelSelectorPreview, RowsForErrorsOrForTheTree) {
  struct Case {
    const char* name;
    std::string answer;
    std::string out;
  };
  const Case cases[] = {
      {"errors in order, the tree ignored",
       R"({"errors":[{"message":"unexpected token","position":4},{"message":"missing value","position":9}],"ast":)" +
           kAndTree + "}",
       "OP     KEY  VALUE             VALUES\n"
       "ERROR       unexpected token  @4\n"
       "ERROR       missing value     @9\n"},
      {"an empty error list leaves the tree", R"({"errors":[],"ast":)" + kAndTree + "}",
       "OP   KEY   VALUE  VALUES\n"
       "and               \n"
       "eq   env   prod   \n"
       "in   tier         a,b\n"},
      {"neither: the header alone", "{}", "OP  KEY  VALUE  VALUES\n"},
      {"pre-order: a first child's subtree before its sibling; unknown operators and empty lists as received",
       R"({"ast":{"op":"and","children":[)"
       R"({"op":"or","children":[{"op":"exists","key":"a"},{"op":"absent","key":"b","values":[]}]},)"
       R"({"op":"neq","key":"c","value":"d","children":[]}]}})",
       "OP      KEY  VALUE  VALUES\n"
       "and                 \n"
       "or                  \n"
       "exists  a           \n"
       "absent  b           \n"
       "neq     c    d      \n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kPreviewPath, json(200, c.answer));
    auto res = runCli({"label", "selector", "preview", "--selector", " env = prod ,"});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, c.out) << c.name;
    EXPECT_EQ(res.err, "") << c.name;
    auto reqs = api.requests("POST", kPreviewPath);
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].body, R"({"expression":" env = prod ,"})") << c.name;
  }
}

TEST(LabelSelectorPreview, JsonKeepsTheNesting) {
  FakeControlPlane api;
  api.on("POST", kPreviewPath, json(200, R"({"ast":)" + kAndTree + "}"));
  auto res = runCli({"--output", "json", "label", "selector", "preview", "--selector", ""});
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "{\n"
            "  \"ast\": {\n"
            "    \"children\": [\n"
            "      {\n"
            "        \"key\": \"env\",\n"
            "        \"op\": \"eq\",\n"
            "        \"value\": \"prod\"\n"
            "      },\n"
            "      {\n"
            "        \"key\": \"tier\",\n"
            "        \"op\": \"in\",\n"
            "        \"values\": [\n"
            "          \"a\",\n"
            "          \"b\"\n"
            "        ]\n"
            "      }\n"
            "    ],\n"
            "    \"op\": \"and\"\n"
            "  }\n"
            "}\n");
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].body, R"({"expression":""})");
}

TEST(LabelSelectorPreview, Failures) {
  struct Case {
    const char* name;
    testkit::Answer answer;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a problem", testkit::problem(400, R"({"title":"Bad Request","code":"invalid_selector"})"), 1,
       "ondrik: Bad Request (invalid_selector)\n"},
  };
  for (const auto& c : cases) {
    FakeControlPlane api;
    api.on("POST", kPreviewPath, c.answer);
    auto res = runCli({"label", "selector", "preview", "--selector", "env"});
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.err, c.err) << c.name;
    EXPECT_EQ(res.out, "") << c.name;
  }
}

}  // namespace
}  // namespace ondrik
