#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "cmd/ondrik/internal/output/pending.h"
#include "cmd/ondrik/internal/output/text.h"
#include "tests/cmd/ondrik/internal/output/fixtures.h"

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
      {"a control character is as wide as its escape", {"A", "B"}, {{"\x1b", "x"}}, "A     B\n\\x1b  x\n"},
      {"one column is never padded", {"A"}, {{"x"}, {"yy"}}, "A\nx\nyy\n"},
      {"a tab between 0xFF bytes is shown too",
       {"H", "I"},
       {{"a\xff\tz\xff", "x"}},
       "H     I\na\xff\\tz\xff  x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTable(c.headers, c.rows), c.want) << c.name;
  }
}

TEST(TextTable, WriterWritesThePayloadsTableAndReportsStreamFailure) {
  testing::tableOnly payload;
  payload.Headers_ = {"ID", "NAME"};
  payload.Rows_ = {{"1", "one"}};
  std::ostringstream out;
  textWriter w(out);
  ASSERT_TRUE(w.Render(payload));
  EXPECT_EQ(out.str(), "ID  NAME\n1   one\n");

  // A table of headers alone, and gathered rows, to a failed stream.
  payload.Rows_.clear();
  TableRows rows(payload.Headers_);
  for (const bool gathered : {false, true}) {
    SCOPED_TRACE(gathered ? "RenderRows" : "Render");
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    textWriter bw(broken);
    auto r = gathered ? bw.RenderRows(rows) : bw.Render(payload);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "output: write failed");
  }
}

// A long table fills many blocks of the row store; it lays out as the column
// writer lays out the same lines, and gives back the cells as they came.
TEST(TableRows, ManyBlocksLayOutAsTheColumnWriterDoes) {
  const std::vector<std::string> headers = {"ID", "NAME", "N"};
  TableRows table(headers);
  std::string lines = "ID\tNAME\tN\n";
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i) {
    Row row = {std::to_string(i * 7919), std::string(i % 37, 'x') + (i % 5 == 0 ? "\xc3\xa9\xe6\x97\xa5" : ""),
               i == 30000 ? "a\tb" : "n"};
    table.add(row);
    lines += row[0] + "\t" + row[1] + "\t" + (i == 30000 ? "a\\tb" : row[2]) + "\n";
    rows.push_back(std::move(row));
  }
  std::string want;
  AlignedColumns tw(want);
  tw.write(lines);
  tw.flush();
  std::ostringstream out;
  ASSERT_TRUE(table.writeTo(out));
  EXPECT_EQ(out.str(), want);
  EXPECT_EQ(table.size(), rows.size());
  EXPECT_EQ(table.rows(), rows);

  // The other writers render the gathered rows as the record of the
  // headers and rows they hold.
  testing::tableOnly payload;
  payload.Headers_ = headers;
  payload.Rows_ = rows;
  for (const Format format : {FormatJSON, FormatYAML}) {
    SCOPED_TRACE(String(format));
    std::ostringstream viaRows, viaPayload;
    ASSERT_TRUE(NewWriter(format, viaRows)->RenderRows(table));
    ASSERT_TRUE(NewWriter(format, viaPayload)->Render(payload));
    EXPECT_EQ(viaRows.str(), viaPayload.str());
  }
}

TEST(PendingBytes, KeepsEveryByteInOrderAcrossBlocks) {
  PendingBytes doc;
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    const std::string piece(static_cast<std::size_t>(i % 2000), static_cast<char>('a' + i % 26));
    if (i % 3 == 0) {
      std::memcpy(doc.extend(piece.size()), piece.data(), piece.size());
    } else {
      doc.append(piece);
    }
    want += piece;
  }
  // A piece longer than a block gets a block of its own, in whole blocks.
  const std::string large(5 * 1024 * 1024 + 7, 'z');
  std::memcpy(doc.extend(large.size()), large.data(), large.size());
  want += large;
  doc.append("tail");
  want += "tail";
  EXPECT_EQ(doc.size(), want.size());
  std::ostringstream out;
  ASSERT_TRUE(doc.writeTo(out));
  EXPECT_EQ(out.str(), want);

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  auto r = PendingBytes().writeTo(broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "output: write failed");
}

}  // namespace
}  // namespace ondrik::output
