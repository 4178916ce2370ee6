#include "cmd/ondrik/internal/output/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

#include "internal/platform/core/strfmt.h"

namespace ondrik::output {
namespace {

constexpr long kMinWidth = 0;
constexpr long kPadding = 2;
constexpr char kEscape = '\xff';
// Laid-out text is handed on in pieces of about this size.
constexpr std::size_t kSpillChunk = 64 * 1024;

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
      if (spill_ && out_.size() >= kSpillChunk) spill_(out_);
    }
  }
  return pos;
}

namespace {

// The layout of one line in TableRows' store: its cell count, then for each
// cell its length (the top bit set when control characters must be escaped)
// and its width on screen, then the cells' bytes.
constexpr std::uint32_t kEscapeBit = 0x80000000u;

void putWord(char*& at, std::uint32_t v) {
  std::memcpy(at, &v, sizeof v);
  at += sizeof v;
}
std::uint32_t getWord(const char*& at) {
  std::uint32_t v;
  std::memcpy(&v, at, sizeof v);
  at += sizeof v;
  return v;
}

// One cell as the terminal sees it.
void appendCell(std::string& out, std::string_view cell, bool escape) {
  if (escape)
    out += escapeControls(cell);
  else
    out.append(cell);
}

}  // namespace

TableRows::TableRows(std::vector<std::string> headers) : headers_(std::move(headers)) {
  if (!headers_.empty()) addLine(headers_);
}

void TableRows::add(const Row& cells) {
  addLine(cells);
  ++rows_;
}

void TableRows::addLine(const std::vector<std::string>& cells) {
  std::size_t n = sizeof(std::uint32_t) * (1 + 2 * cells.size());
  for (const auto& c : cells) n += c.size();
  char* at = bytes_.extend(n);
  putWord(at, static_cast<std::uint32_t>(cells.size()));
  if (cells_ == -2) cells_ = static_cast<long>(cells.size());
  if (cells_ != static_cast<long>(cells.size())) cells_ = -1;
  if (widths_.size() < cells.size()) widths_.resize(cells.size(), 0);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string& c = cells[i];
    // Cells hold server text: no control character reaches the terminal.
    // Most cells are printable ASCII, which needs none of the checks.
    const bool plain = isPrintableAscii(c);
    const bool escape = !plain && hasControls(c);
    const std::string shown = escape ? escapeControls(c) : std::string();
    const std::string_view view = escape ? std::string_view(shown) : std::string_view(c);
    if (!plain && view.find(kEscape) != std::string_view::npos) marked_ = true;
    const long width = plain ? static_cast<long>(c.size()) : runeCount(view);
    widths_[i] = std::max(widths_[i], width);
    putWord(at, static_cast<std::uint32_t>(c.size()) | (escape ? kEscapeBit : 0));
    putWord(at, static_cast<std::uint32_t>(width));
  }
  for (const auto& c : cells) {
    std::memcpy(at, c.data(), c.size());
    at += c.size();
  }
}

template <class Line>
void TableRows::eachLine(Line&& line) const {
  struct Cell {
    std::string_view text;
    std::size_t size;
    long width;
    bool escape;
  };
  std::vector<Cell> cells;
  // A line never straddles two blocks.
  bytes_.forEach([&](std::string_view block) {
    const char* at = block.data();
    const char* const end = at + block.size();
    while (at < end) {
      cells.resize(getWord(at));
      for (auto& c : cells) {
        const std::uint32_t len = getWord(at);
        c.escape = (len & kEscapeBit) != 0;
        c.size = len & ~kEscapeBit;
        c.width = getWord(at);
      }
      for (auto& c : cells) {
        c.text = std::string_view(at, c.size);
        at += c.size;
      }
      line(std::as_const(cells));
    }
  });
}

template <class Sink>
void TableRows::layout(Sink&& sink) const {
  std::string buf;
  constexpr std::size_t kChunk = kSpillChunk;
  if (cells_ < 0 || marked_) {
    // Lines of different lengths form column blocks, and 0xFF bytes mark
    // text kept together: the general layout.
    AlignedColumns tw(buf, [&sink](std::string& laidOut) {
      sink(std::string_view(laidOut));
      laidOut.clear();
    });
    std::string line;
    eachLine([&](const auto& cells) {
      line.clear();
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += '\t';
        appendCell(line, cells[i].text, cells[i].escape);
      }
      line += '\n';
      tw.write(line);
    });
    tw.flush();
    sink(std::string_view(buf));
    return;
  }
  // Every line has the same cells: one column block each, as wide as its
  // widest cell plus the padding; the last cell unpadded.
  buf.reserve(kChunk + 4096);
  eachLine([&](const auto& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      appendCell(buf, cells[i].text, cells[i].escape);
      if (i + 1 < cells.size()) buf.append(static_cast<std::size_t>(widths_[i] + kPadding - cells[i].width), ' ');
    }
    buf += '\n';
    if (buf.size() >= kChunk) {
      sink(std::string_view(buf));
      buf.clear();
    }
  });
  sink(std::string_view(buf));
}

std::vector<Row> TableRows::rows() const {
  std::vector<Row> out;
  out.reserve(rows_);
  bool header = !headers_.empty();
  eachLine([&](const auto& cells) {
    if (header) {
      header = false;
      return;
    }
    Row& row = out.emplace_back();
    for (const auto& c : cells) row.emplace_back(c.text);
  });
  return out;
}

Result<void> TableRows::writeTo(std::ostream& out) const {
  layout([&out](std::string_view part) { out.write(part.data(), static_cast<std::streamsize>(part.size())); });
  return detail::writeAll(out, {});
}

std::string TableRows::format() const {
  std::string out;
  layout([&out](std::string_view part) { out.append(part); });
  return out;
}

std::string formatTable(const std::vector<std::string>& headers, const std::vector<Row>& rows) {
  TableRows table(headers);
  for (const auto& row : rows) table.add(row);
  return table.format();
}

Result<void> textWriter::Render(const Renderable& payload) {
  const TableRenderer* t = payload.table();
  if (t == nullptr) {
    return failf("output: payload of type {} does not implement TableRenderer; use RenderTable directly",
                 payload.typeName());
  }
  TableRows table(t->Headers());
  for (const auto& row : t->Rows()) table.add(row);
  return table.writeTo(out);
}

Result<void> textWriter::RenderRows(const TableRows& table) { return table.writeTo(out); }

Result<void> textWriter::RenderPending(const PendingBytes& doc) { return doc.writeTo(out); }

}  // namespace ondrik::output
