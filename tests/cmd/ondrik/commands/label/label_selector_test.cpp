// label selector preview against the fake control plane: the expression as
// typed, the server's errors as rows, the parsed tree walked pre-order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cmd/ondrik/commands/label/samples.h"
#include "tests/testkit/expect_runs.h"
#include "tests/testkit/fake_control_plane.h"
#include "tests/testkit/run_cli.h"

namespace ondrik {
namespace {

using labeltest::kPreviewPath;
using testkit::json;

// Checks what label selector preview sends and prints by giving it fixed answers. Each test hands
// rows to testkit::expectRuns, pairing an answer to the POST with the expected table, JSON text or
// error line. This tree, an and over an eq leaf and an in leaf, serves both the table cases and
// the JSON row, so changing it means changing their expected text too.
const std::string kAndTree =
    R"({"op":"and","children":[{"op":"eq","key":"env","value":"prod"},)"
    R"({"op":"in","key":"tier","values":["a","b"]}]})";

// The answer decides the rows. With errors present, each gets an ERROR row with its message under
// VALUE and its position under VALUES, 4 as @4, and the tree is not printed. An empty error list
// counts as none, and with no tree either the header stands alone.
TEST(LabelSelectorPreview, RowsForErrorsOrForTheTree) {
  struct Case {
    const char* name;
    std::string answer;
    std::string out;
  };
  // The trailing blanks matter, because cells are padded even when nothing follows them. In the
  // last case the and row is 20 characters wide: 8 for OP, set by exists, then 5 for KEY and 7 for
  // VALUE. Depth is not shown, so or and its children start in the same column as and.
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
  std::vector<testkit::RunCase> rows;
  // The expression is the same each time, since the output depends on the answer. Its outer blank
  // and trailing comma must reach the body unchanged.
  for (const auto& c : cases) {
    rows.push_back({.name = c.name,
                    .args = {"label", "selector", "preview", "--selector", " env = prod ,"},
                    .answers = {{"POST", kPreviewPath, json(200, c.answer)}},
                    .out = c.out,
                    .sent = {{.method = "POST", .path = kPreviewPath, .body = R"({"expression":" env = prod ,"})"}}});
  }
  // JSON keeps the nesting.
  rows.push_back({.name = "json",
                  .args = {"--output", "json", "label", "selector", "preview", "--selector", ""},
                  .answers = {{"POST", kPreviewPath, json(200, R"({"ast":)" + kAndTree + "}")}},
                  .out = "{\n"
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
                         "}\n",
                  .sent = {{.method = "POST", .path = kPreviewPath, .body = R"({"expression":""})"}}});
  // In the JSON row keys come out sorted, children before op although the answer has op first, and
  // an empty selector is still sent as an empty expression.
  testkit::expectRuns(rows);
}

// The title and the code in brackets make up the error line; the HTTP status 400 is not part of
// it.
TEST(LabelSelectorPreview, Failures) {
  testkit::expectRuns({
      {.name = "a problem",
       .args = {"label", "selector", "preview", "--selector", "env"},
       .answers = {{"POST", kPreviewPath,
                    testkit::problem(400, R"({"title":"Bad Request","code":"invalid_selector"})")}},
       .status = 1,
       .err = "ondrik: Bad Request (invalid_selector)\n"},
  });
}

}  // namespace
}  // namespace ondrik
