/*
 * Checks the text, JSON and YAML that a writer produces for payloads and for gathered rows. Each
 * test makes a writer over a string stream, renders once and compares the whole output, so
 * spacing, escaping and key order are all fixed by the expected strings. Text needs a table from
 * the payload, while JSON and YAML work from its record descriptor or its own JSON form.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/text.h"
#include "tests/cmd/ondrik/internal/output/fixtures.h"

namespace ondrik::output {
namespace {

using testing::ownFormPayload;
using testing::plainRecord;
using testing::recPayload;
using testing::sampleRec;

// Returns what was written even when a check fails, since the checks here do not stop the test. A
// format other than JSON or YAML is expected to report itself as text.
std::string render(Format f, const Renderable& p) {
  std::ostringstream out;
  auto w = NewWriter(f, out);
  EXPECT_EQ(w->Format(), f == FormatJSON || f == FormatYAML ? f : FormatText);
  auto r = w->Render(p);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return out.str();
}

TEST(Render, PayloadInEachFormat) {
  recPayload p;
  p.Rec_ = sampleRec();
  p.NodeID = "n1";
  const std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

  // Columns are as wide as their longest cell plus two spaces. The id has 36 characters, so "ID"
  // is followed by 34 spaces of padding and 2 of gap; "NAME" gets 4 and 2 to match the 8 of "a<b &
  // no".
  EXPECT_EQ(render(FormatText, p), "ID" + std::string(36, ' ') + "NAME      CREATED_AT\n" + id +
                                       "  a<b & no  2026-06-19T11:41:52.5Z\n");
  // The unset description and tags are left out, and < and & are written as Unicode escapes. YAML
  // below keeps both characters and prints the unset fields as null.
  EXPECT_EQ(render(FormatJSON, p),
            "{\n"
            "  \"created_at\": \"2026-06-19T13:41:52.5+02:00\",\n"
            "  \"id\": \"" + id + "\",\n"
            "  \"name\": \"a\\u003cb \\u0026 no\",\n"
            "  \"reachability\": {\n"
            "    \"heartbeat_interval\": \"30s\"\n"
            "  },\n"
            "  \"node_id\": \"n1\"\n"
            "}\n");
  EXPECT_EQ(render(FormatYAML, p),
            "rec:\n"
            "  createdat: 2026-06-19T13:41:52.5+02:00\n"
            "  description: null\n"
            "  id: " + id + "\n"
            "  name: a<b & no\n"
            "  reachability:\n"
            "    heartbeatinterval: 30s\n"
            "  tags: null\n"
            "node_id: n1\n");
}

TEST(Render, OwnJsonFormIsReindentedAndEscaped) {
  EXPECT_EQ(render(FormatJSON, ownFormPayload{}),
            "{\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": \"\\u003c\\u0026\\u003e\"\n"
            "    }\n"
            "  ],\n"
            "  \"secret\": \"***\"\n"
            "}\n");
  EXPECT_EQ(render(FormatText, ownFormPayload{}), "SECRET\n***\n");
}

TEST(Render, TextNeedsATable) {
  std::ostringstream out;
  auto w = NewWriter(FormatText, out);
  auto r = w->Render(plainRecord{"x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "output: payload of type output.testing.plainRecord does not implement TableRenderer; "
            "use RenderTable directly");
  // The payload is refused before anything is written, so the stream must still be empty.
  EXPECT_EQ(out.str(), "");
  // The other formats encode it all the same.
  EXPECT_EQ(render(FormatJSON, plainRecord{"x"}), "{\n  \"name\": \"x\"\n}\n");
  EXPECT_EQ(render(FormatYAML, plainRecord{"x"}), "name: x\n");
}

// Gathered rows: the text writer lays them out as it lays out a payload's
// table; JSON and YAML encode the record of the headers and the rows.
TEST(RenderRows, EachFormat) {
  // The YAML case expects quotes around "y" but not around x, because YAML 1.1 reads a bare y as a
  // boolean. Empty lists still print in JSON and YAML, whereas a text table without headers and
  // rows writes nothing, not even a newline.
  struct Case {
    const char* name;
    Format format;
    std::vector<std::string> headers;
    std::vector<Row> rows;
    std::string want;
  } cases[] = {
      {"json: one row", FormatJSON, {"A", "B"}, {{"x", "y"}},
       "{\n  \"headers\": [\n    \"A\",\n    \"B\"\n  ],\n  \"rows\": [\n    [\n      \"x\",\n      \"y\"\n"
       "    ]\n  ]\n}\n"},
      {"json: empty lists", FormatJSON, {}, {}, "{\n  \"headers\": [],\n  \"rows\": []\n}\n"},
      {"json: no headers, rows of no cells", FormatJSON, {}, {{}, {}}, "{\n  \"headers\": [],\n  \"rows\": [\n    [],\n    []\n  ]\n}\n"},
      {"yaml: empty lists", FormatYAML, {}, {}, "headers: []\nrows: []\n"},
      {"yaml: lists of lists", FormatYAML, {"A", "B"}, {{"x", "y"}},
       "headers:\n  - A\n  - B\nrows:\n  - - x\n    - \"y\"\n"},
      {"text: the table laid out", FormatText, {"A", "LONGER"}, {{"x", "y"}}, "A  LONGER\nx  y\n"},
      {"text: nothing at all writes nothing", FormatText, {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows are added one at a time, and the output must keep that order.
    TableRows table(c.headers);
    for (const Row& row : c.rows) table.add(row);
    std::ostringstream out;
    auto w = NewWriter(c.format, out);
    ASSERT_TRUE(w->RenderRows(table));
    EXPECT_EQ(out.str(), c.want);
    // The same table as a payload's renders the same, in every format.
    testing::tableOnly payload;
    payload.Headers_ = c.headers;
    payload.Rows_ = c.rows;
    EXPECT_EQ(render(c.format, payload), c.want);
  }
}

TEST(Writer, UnknownFormatValueGivesText) {
  std::ostringstream out;
  EXPECT_EQ(NewWriter(static_cast<Format>(9), out)->Format(), FormatText);
}

}  // namespace
}  // namespace ondrik::output
