// The text writer: aligned columns from a payload's table.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/pending.h"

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
  // With `spill`, the laid-out lines are handed to it whenever 64 KiB of
  // them are waiting in `out`, which it leaves empty.
  explicit AlignedColumns(std::string& out, std::function<void(std::string&)> spill = {})
      : out_(out), spill_(std::move(spill)) {
    reset();
  }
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
  std::function<void(std::string&)> spill_;
  std::string buf_;
  std::size_t pos_ = 0;
  Cell cell_;
  bool inEscape_ = false;
  std::vector<std::vector<Cell>> lines_;
  std::vector<long> widths_;
};

// A table kept compactly while a long list arrives: each row's cells one
// after another in pending blocks, with the width each will take on screen.
// Printed as formatTable prints the same headers and rows.
class TableRows {
 public:
  explicit TableRows(std::vector<std::string> headers);

  void add(const Row& cells);
  const std::vector<std::string>& headers() const { return headers_; }
  std::size_t size() const { return rows_; }
  // The bytes its rows are kept in.
  std::size_t bytes() const { return bytes_.size(); }
  // The rows as they were added.
  std::vector<Row> rows() const;

  // The whole table to `out` ("output: write failed" when the stream fails).
  [[nodiscard]] Result<void> writeTo(std::ostream& out) const;
  // The whole table as text.
  std::string format() const;

 private:
  void addLine(const std::vector<std::string>& cells);
  template <class Sink>
  void layout(Sink&& sink) const;
  template <class Line>
  void eachLine(Line&& line) const;

  std::vector<std::string> headers_;
  PendingBytes bytes_;
  std::size_t rows_ = 0;
  // Every line's cells, when all lines have as many (else -1).
  long cells_ = -2;
  // Whether some cell holds a 0xFF byte, which the layout treats apart.
  bool marked_ = false;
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
  Result<void> RenderRows(const TableRows& table) override;
  Result<void> RenderPending(const PendingBytes& doc) override;

  std::ostream& out;
};

}  // namespace ondrik::output
