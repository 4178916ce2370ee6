// The text writer: aligned columns from a payload's table.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {

// Lays out tab-separated cells in aligned columns the way the text writer
// prints them: minimum cell width 0, padding 2, padded with blanks, cells
// aligned left. A column's width is the widest cell (counted in UTF-8 code
// points) plus the padding, taken over the run of consecutive lines in which
// that column's cell is followed by a tab; the last cell of a line is written
// unpadded. Text between two 0xFF bytes is kept together in one cell and
// its two 0xFF bytes do not count towards its width.
class AlignedColumns {
 public:
  explicit AlignedColumns(std::string& out) : out_(out) { reset(); }
  void write(std::string_view text);
  void flush();

 private:
  struct Cell {
    std::size_t size = 0;   // bytes
    long width = 0;         // code points (an unterminated escape may make it -1)
    bool htab = false;      // ended by a horizontal tab
  };

  void reset();
  void updateWidth();
  void endEscape();
  std::size_t terminateCell(bool htab);
  std::size_t format(std::size_t pos, std::size_t line0, std::size_t line1);
  std::size_t writeLines(std::size_t pos, std::size_t line0, std::size_t line1);

  std::string& out_;
  std::string buf_;
  std::size_t pos_ = 0;
  Cell cell_;
  bool inEscape_ = false;
  std::vector<std::vector<Cell>> lines_;
  std::vector<long> widths_;
};

// The whole table as the text writer prints it: the header line when there
// are headers, then one line per row.
std::string formatTable(const std::vector<std::string>& headers, const std::vector<Row>& rows);

class textWriter final : public Writer {
 public:
  explicit textWriter(std::ostream& out) : out(out) {}
  output::Format Format() const override { return FormatText; }
  Result<void> Render(const Renderable& payload) override;
  Result<void> RenderTable(const std::optional<std::vector<std::string>>& headers,
                           const std::optional<std::vector<Row>>& rows) override;

  std::ostream& out;
};

}  // namespace ondrik::output
