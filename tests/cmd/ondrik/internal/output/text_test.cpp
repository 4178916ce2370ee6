#include <gtest/gtest.h>

#include <sstream>

#include "cmd/ondrik/internal/output/text.h"

namespace ondrik::output {
namespace {

struct TableCase {
  const char* name;
  std::vector<std::string> headers;
  std::vector<Row> rows;
  std::string want;
};

TEST(TextTable, Layout) {
  const TableCase cases[] = {
      {"widest cell plus two, last cell unpadded", {"A", "LONGER"}, {{"x", "y"}}, "A  LONGER\nx  y\n"},
      {"nothing at all writes nothing", {}, {}, ""},
      {"rows without headers", {}, {{"a", "bb"}, {"ccc", "d"}}, "a    bb\nccc  d\n"},
      {"multi-byte characters count once",
       {"N", "V"},
       {{"h\xc3\xa9llo", "1"}, {"\xe6\x97\xa5\xe6\x9c\xac", "2"}, {"x", "3"}},
       "N      V\nh\xc3\xa9llo  1\n\xe6\x97\xa5\xe6\x9c\xac     2\nx      3\n"},
      {"a byte outside UTF-8 counts as one", {"H", "I"}, {{"\xc3z", "1"}}, "H   I\n\xc3z  1\n"},
      {"a one-cell line ends the column block",
       {"A", "B", "C"},
       {{"aaaa", "b", "c"}, {"z"}, {"q", "rrrrr", "s"}},
       "A     B  C\naaaa  b  c\nz\nq  rrrrr  s\n"},
      {"a shorter line ends only the blocks of its missing columns",
       {"A", "B", "C"},
       {{"a1", "b1"}, {"a2", "bbbb2", "c2"}},
       "A   B  C\na1  b1\na2  bbbb2  c2\n"},
      {"an empty last cell leaves the padding of the cell before it",
       {"H1", "H2"},
       {{"a", ""}},
       "H1  H2\na   \n"},
      {"an empty row is an empty line", {"A", "B"}, {{}, {"xyz", "y"}}, "A  B\n\nxyz  y\n"},
      // Cells hold server text: control characters are shown, never obeyed.
      {"a tab inside a cell stays in its cell", {"A", "B"}, {{"a\tb", "c"}}, "A     B\na\\tb  c\n"},
      {"a newline inside a cell stays on its line", {"AA", "B"}, {{"a\nb", "c"}}, "AA    B\na\\nb  c\n"},
      {"a tab between 0xFF bytes is shown too",
       {"H", "I"},
       {{"a\xff\tz\xff", "x"}},
       "H     I\na\xff\\tz\xff  x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTable(c.headers, c.rows), c.want) << c.name;
  }
}

TEST(TextTable, WriterWritesTheTableAndReportsStreamFailure) {
  std::ostringstream out;
  textWriter w(out);
  ASSERT_TRUE(w.RenderTable(std::vector<std::string>{"ID", "NAME"}, std::vector<Row>{{"1", "one"}}));
  EXPECT_EQ(out.str(), "ID  NAME\n1   one\n");

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  textWriter bw(broken);
  auto r = bw.RenderTable(std::vector<std::string>{"A"}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "output: write failed");
}

}  // namespace
}  // namespace ondrik::output
