/*
 * Builds JSON text in out_, indented or compact, and hands it to a sink in pieces. hasElems_ holds
 * one flag per open container and, together with afterKey_, decides where commas and line breaks
 * go. Inside an object a key has to be written before each value. Errors do not interrupt the
 * writing: fail() keeps the first one and later calls go on, so the error has to be looked at once
 * the document is done. raw() sends ready-made JSON through the same state, which gives it the
 * surrounding layout.
 */
#include "internal/platform/codec/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "internal/platform/codec/json_reader.h"
#include "internal/platform/codec/json_runs.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void JsonWriter::appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  // Bytes from start to i are pending: they go out unchanged, in one append, when an escape
  // interrupts them or the text ends.
  size_t start = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // Past the bytes written as they stand; what follows is escaped or
    // starts a multi-byte sequence.
    i = static_cast<size_t>(
        detail::runEnd<detail::kStopHigh | detail::kStopControl | detail::kStopHtml>(s.data() + i, s.data() + n) -
        s.data());
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.append(s.data() + start, i - start);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          // Other controls and the HTML-significant characters.
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      start = i;
      continue;
    }
    size_t len;
    const char32_t r = decodeRune(s, i, len);
    // Length 1 means an invalid byte, replaced by an escape; a real U+FFFD is three bytes long and
    // stays in the pending run.
    if (r == 0xFFFD && len == 1) {
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      ++i;
      start = i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.data() + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
      start = i;
      continue;
    }
    i += len;
  }
  out.append(s.data() + start, n - start);
  out += '"';
}

void JsonWriter::spill() {
  // After an error nothing more reaches the sink, but out_ is still emptied, so it does not grow
  // with the rest of the document.
  if (!error_) {
    if (auto put = sink_->put(out_); !put.has_value()) fail(put.error());
  }
  out_.clear();
}

void JsonWriter::newline() {
  maybeSpill();
  out_ += '\n';
  out_.append(2 * hasElems_.size(), ' ');
}

void JsonWriter::beforeValue() {
  // After a key the separators are already written, so the flag is cleared and nothing is added.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (hasElems_.empty()) return;
  if (hasElems_.back()) out_ += ',';
  hasElems_.back() = true;
  if (indent_) newline();
}

void JsonWriter::beginObject() {
  // Must come before push_back: the comma depends on the flag of the enclosing container.
  beforeValue();
  out_ += '{';
  hasElems_.push_back(false);
}

void JsonWriter::endObject() {
  const bool had = hasElems_.back();
  // Popped before newline(), so the closing brace lines up with the enclosing level. An empty
  // object gets no line break and stays {}.
  hasElems_.pop_back();
  if (had && indent_) newline();
  out_ += '}';
}

void JsonWriter::key(std::string_view k) {
  if (hasElems_.back()) out_ += ',';
  hasElems_.back() = true;
  if (indent_) newline();
  appendQuoted(out_, k);
  out_ += indent_ ? ": " : ":";
  afterKey_ = true;
}

// Does what key() does for a name that already has its quotes and escapes. The name must not be a
// view into out_, which may be reallocated here.
void JsonWriter::quotedKey(std::string_view quoted) {
  // Written in one step: a long document has a key every few bytes.
  if (indent_) maybeSpill();
  const bool comma = hasElems_.back();
  hasElems_.back() = true;
  const bool indent = indent_;
  const std::size_t pad = indent ? 2 * hasElems_.size() : 0;
  const std::size_t old = out_.size();
  // For "id" as second member at depth 1, indented: comma 1, line break and pad 3, quoted name 4,
  // colon and space 2, so 10 bytes more. The lambda must fill exactly these.
  const std::size_t size = old + (comma ? 1 : 0) + (indent ? 1 + pad : 0) + quoted.size() + (indent ? 2 : 1);
  out_.resize_and_overwrite(size, [comma, indent, pad, old, size, quoted](char* p, std::size_t) {
    p += old;
    if (comma) *p++ = ',';
    if (indent) {
      *p++ = '\n';
      std::memset(p, ' ', pad);
      p += pad;
    }
    std::memcpy(p, quoted.data(), quoted.size());
    p += quoted.size();
    *p++ = ':';
    if (indent) *p = ' ';
    return size;
  });
  afterKey_ = true;
}

void JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  hasElems_.push_back(false);
}

void JsonWriter::endArray() {
  const bool had = hasElems_.back();
  hasElems_.pop_back();
  if (had && indent_) newline();
  out_ += ']';
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::int64(std::int64_t v) {
  beforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void JsonWriter::uint64(std::uint64_t v) {
  beforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

namespace {

// Shortest text at the value's precision; exponent form below 1e-6 and from
// 1e21 on, with "e-07" shortened to "e-7". The plain form is built from the
// shortest digits, so 123456789 at single precision reads "123456790".
template <class F>
void appendFloat(std::string& out, F v, bool exponent) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  size_t n = static_cast<size_t>(res.ptr - buf);
  if (exponent) {
    // to_chars gives at least two exponent digits: 1e-07 becomes 1e-7, while 1e-10 has no zero to
    // drop.
    if (n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
      buf[n - 2] = buf[n - 1];
      --n;
    }
    out.append(buf, n);
    return;
  }
  const std::string_view sci(buf, n);
  size_t p = 0;
  if (sci[0] == '-') {
    out += '-';
    p = 1;
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = p; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = 0;
  // from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  if (digits == "0") {
    out += '0';
    return;
  }
  // Digits 15 with exponent -4 give "0.", three zeros and 15, so 0.00015. With exponent 3 they
  // give 1500, and 12345 with exponent 2 gives 123.45.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(exp) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(exp) + 1);
  }
}

}  // namespace

void JsonWriter::float64(double v) {
  beforeValue();
  if (!std::isfinite(v)) {
    fail(newError("json: unsupported value: " + formatG(v)));
    // beforeValue() has already run, so the word is appended directly: null() would run it again
    // and add a second comma in an array.
    out_ += "null";
    return;
  }
  const double a = std::fabs(v);
  // Zero is excluded, or it would count as below 1e-6 and come out as 0e+00.
  appendFloat(out_, v, a != 0 && (a < 1e-6 || a >= 1e21));
}

void JsonWriter::float32(float v) {
  beforeValue();
  if (!std::isfinite(v)) {
    fail(newError("json: unsupported value: " + formatG(v, 32)));
    out_ += "null";
    return;
  }
  const float a = std::fabs(v);
  // The limits are single precision too: 1e-6f is slightly below the double 1e-6 and would
  // otherwise take the exponent form.
  appendFloat(out_, v, a != 0 && (a < 1e-6f || a >= 1e21f));
}

void JsonWriter::string(std::string_view s) {
  beforeValue();
  appendQuoted(out_, s);
}

void JsonWriter::numberText(std::string_view text) {
  beforeValue();
  out_ += text;
}

void JsonWriter::fail(Error e) {
  if (!error_) error_ = std::move(e);
}

void JsonWriter::raw(std::string_view json, std::string_view typeName) {
  auto valid = validateJson(json);
  if (!valid.has_value()) {
    fail(newError("json: error calling MarshalJSON for type " + std::string(typeName) + ": " +
                  valid.error().text()));
    null();
    return;
  }
  // The text is valid: walk its tokens, dropping white space between them
  // and writing strings with the HTML-significant characters escaped.
  const char* p = json.data();
  const char* end = p + json.size();
  auto skipWs = [&] {
    while (p < end && ascii::isBlankOrBreak(*p)) ++p;
  };
  auto copyString = [&](std::string& out) {
    // p at the opening quote.
    out += '"';
    ++p;
    while (p < end) {
      const char c = *p;
      if (c == '"') {
        out += '"';
        ++p;
        return;
      }
      if (c == '\\') {
        // Copies the backslash with the byte after it, so an escaped quote does not end the
        // string.
        out += c;
        out += p[1];
        p += 2;
        continue;
      }
      if (c == '<' || c == '>' || c == '&') {
        out += "\\u00";
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 0xF];
        ++p;
        continue;
      }
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9; clearing the lowest bit of the third byte
      // matches both.
      if (static_cast<unsigned char>(c) == 0xE2 && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
          (static_cast<unsigned char>(p[2]) & ~1u) == 0xA8) {
        out += static_cast<unsigned char>(p[2]) == 0xA8 ? "\\u2028" : "\\u2029";
        p += 3;
        continue;
      }
      out += c;
      ++p;
    }
  };
  std::string tmp;
  while (true) {
    skipWs();
    if (p >= end) break;
    const char c = *p;
    switch (c) {
      case '{': beginObject(); ++p; break;
      case '[': beginArray(); ++p; break;
      case '}': endObject(); ++p; break;
      case ']': endArray(); ++p; break;
      // Dropped, because beforeValue() and the key branch write their own commas.
      case ',': ++p; break;
      case '"': {
        tmp.clear();
        // Held in tmp until the byte after it shows whether it is a key, since that decides which
        // separators come first.
        copyString(tmp);
        const char* q = p;
        while (q < end && ascii::isBlankOrBreak(*q)) ++q;
        if (q < end && *q == ':' && !hasElems_.empty() && !afterKey_) {
          // An object key: written through key() for the separators.
          if (hasElems_.back()) out_ += ',';
          hasElems_.back() = true;
          if (indent_) newline();
          // tmp already has its quotes and escapes, so it is added as it is; key() would quote it
          // again.
          out_ += tmp;
          out_ += indent_ ? ": " : ":";
          afterKey_ = true;
          p = q + 1;
        } else {
          beforeValue();
          out_ += tmp;
        }
        break;
      }
      default: {
        // A number or literal, kept as spelled: 1.0 stays 1.0.
        const char* s = p;
        while (p < end && !ascii::isBlankOrBreak(*p) && *p != ',' && *p != ']' && *p != '}') ++p;
        numberText(std::string_view(s, static_cast<size_t>(p - s)));
      }
    }
  }
}

}  // namespace ondrik::codec
