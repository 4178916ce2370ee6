#include "cmd/ondrik/internal/output/text.h"

#include <algorithm>

#include "internal/platform/core/strfmt.h"

namespace ondrik::output {
namespace {

constexpr long kMinWidth = 0;
constexpr long kPadding = 2;
constexpr char kEscape = '\xff';

// Code points in `s`, each byte that is not part of a UTF-8 sequence
// counting as one.
long runeCount(std::string_view s) {
  long n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    decodeRune(s, i, len);
    i += len;
  }
  return n;
}

}  // namespace

void AlignedColumns::reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell{};
  inEscape_ = false;
  lines_.clear();
  widths_.clear();
  lines_.emplace_back();
}

void AlignedColumns::updateWidth() {
  cell_.width += runeCount(std::string_view(buf_).substr(pos_));
  pos_ = buf_.size();
}

void AlignedColumns::endEscape() {
  updateWidth();
  // The two escape bytes take no room (an unterminated escape is closed at
  // the flush and counted the same way).
  cell_.width -= 2;
  inEscape_ = false;
}

std::size_t AlignedColumns::terminateCell(bool htab) {
  cell_.htab = htab;
  auto& line = lines_.back();
  line.push_back(cell_);
  cell_ = Cell{};
  return line.size();
}

void AlignedColumns::write(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (!inEscape_) {
      switch (ch) {
        case '\t':
        case '\v':
        case '\n':
        case '\f': {
          buf_.append(text.substr(n, i - n));
          cell_.size += i - n;
          updateWidth();
          n = i + 1;
          const std::size_t ncells = terminateCell(ch == '\t');
          if (ch == '\n' || ch == '\f') {
            lines_.emplace_back();
            // A line of one cell ends every column block, so what is
            // buffered can be laid out now.
            if (ch == '\f' || ncells == 1) flush();
          }
          break;
        }
        case kEscape:
          buf_.append(text.substr(n, i - n));
          cell_.size += i - n;
          updateWidth();
          n = i;
          inEscape_ = true;
          break;
        default:
          break;
      }
    } else if (ch == kEscape) {
      buf_.append(text.substr(n, i + 1 - n));
      cell_.size += i + 1 - n;
      n = i + 1;
      endEscape();
    }
  }
  buf_.append(text.substr(n));
  cell_.size += text.size() - n;
}

void AlignedColumns::flush() {
  if (cell_.size > 0) {
    if (inEscape_) endEscape();
    terminateCell(false);
  }
  format(0, 0, lines_.size());
  reset();
}

std::size_t AlignedColumns::format(std::size_t pos, std::size_t line0, std::size_t line1) {
  const std::size_t column = widths_.size();
  for (std::size_t cur = line0; cur < line1; ++cur) {
    if (column + 1 >= lines_[cur].size()) continue;
    // This line has a cell in this column: a column block starts here.
    pos = writeLines(pos, line0, cur);
    line0 = cur;
    long width = kMinWidth;
    for (; cur < line1; ++cur) {
      const auto& line = lines_[cur];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + kPadding);
    }
    // Lay out the columns to the right, now that this one's width is known.
    widths_.push_back(width);
    pos = format(pos, line0, cur);
    widths_.pop_back();
    line0 = cur;
    if (cur == line1) break;
  }
  return writeLines(pos, line0, line1);
}

std::size_t AlignedColumns::writeLines(std::size_t pos, std::size_t line0, std::size_t line1) {
  for (std::size_t i = line0; i < line1; ++i) {
    const auto& line = lines_[i];
    for (std::size_t j = 0; j < line.size(); ++j) {
      const Cell& c = line[j];
      if (c.size > 0) {
        out_.append(buf_, pos, c.size);
        pos += c.size;
      }
      if (j < widths_.size()) out_.append(static_cast<std::size_t>(widths_[j] - c.width), ' ');
    }
    if (i + 1 == lines_.size()) {
      // The last buffered line has no newline yet.
      out_.append(buf_, pos, cell_.size);
      pos += cell_.size;
    } else {
      out_ += '\n';
    }
  }
  return pos;
}

std::string formatTable(const std::vector<std::string>& headers, const std::vector<Row>& rows) {
  std::string out;
  AlignedColumns tw(out);
  std::string line;
  auto writeLine = [&](const std::vector<std::string>& cells) {
    line.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += '\t';
      // Cells hold server text: no control character reaches the terminal.
      if (hasControls(cells[i])) line += escapeControls(cells[i]);
      else line += cells[i];
    }
    line += '\n';
    tw.write(line);
  };
  if (!headers.empty()) writeLine(headers);
  for (const auto& row : rows) writeLine(row);
  tw.flush();
  return out;
}

Result<void> textWriter::Render(const Renderable& payload) {
  const TableRenderer* t = payload.table();
  if (t == nullptr) {
    return failf("output: payload of type {} does not implement TableRenderer; use RenderTable directly",
                 payload.typeName());
  }
  return RenderTable(t->Headers(), t->Rows());
}

Result<void> textWriter::RenderTable(const std::optional<std::vector<std::string>>& headers,
                                     const std::optional<std::vector<Row>>& rows) {
  static const std::vector<std::string> kNoHeaders;
  static const std::vector<Row> kNoRows;
  return detail::writeAll(out, formatTable(headers ? *headers : kNoHeaders, rows ? *rows : kNoRows));
}

}  // namespace ondrik::output
