/*
 * Checks JSON text with a byte-driven state machine, then lets a caller pull values out of the
 * same bytes. validateJson has to succeed first: the JsonReader methods tell a value's kind from
 * its first byte and do not look for syntax errors again. A caller looks ahead with peek(), then
 * consumes the value with the matching read, skip or begin call, all of which move one cursor, p_,
 * forward. A value of the wrong kind leaves a kept error and reading continues, while fatal()
 * tells the caller to stop.
 */
#include "internal/platform/codec/json_reader.h"

#include <cstring>

#include "internal/platform/codec/json_runs.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
namespace {

// A byte as the scanner's errors show it: 'x', '\'' or '"'.
std::string quoteChar(unsigned char c) {
  // Both quote characters are spelled out here, since the swap of delimiters at the end changes
  // the first and last byte and nothing between them.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string s;
  appendRune(s, c);
  std::string q = quote(s);
  // The quoted form with single quotes in place of the double ones.
  q.front() = '\'';
  q.back() = '\'';
  return q;
}

// The scanner: a state machine over the bytes, so that every error names
// the byte and what was expected there.
class Scanner {
 public:
  // Feeds the bytes to step(). endTop_ is set by the byte after the top-level value, not by the
  // value's own last byte, so the text "42" is still open when the loop ends.
  Result<void> run(std::string_view in) {
    const char* const begin = in.data();
    const char* const end = begin + in.size();
    for (const char* p = begin; p < end; ++p) {
      if (state_ == S::InString) {
        // Fast path through the body of a string.
        p = detail::runEnd<detail::kStopControl>(p, end);
        if (p == end) break;
      }
      if (!step(static_cast<unsigned char>(*p))) return fail(newError(err_));
    }
    // End of input: a final blank ends a pending number or literal.
    if (endTop_) return ok();
    // For "42" the blank leads through endValue() to endTop_. For "tru" it is refused as a
    // character, and for "[1" it is accepted but leaves the array open, which gives the last
    // error.
    if (!step(' ')) return fail(newError(err_));
    if (endTop_) return ok();
    return fail(newError("unexpected end of JSON input"));
  }

 private:
  enum class S {
    BeginValue,
    BeginValueOrEmpty,
    BeginStringOrEmpty,
    BeginString,
    EndValue,
    EndTop,
    InString,
    InStringEsc,
    InStringEscU,
    InStringEscU1,
    InStringEscU12,
    InStringEscU123,
    Neg,
    One,
    Zero,
    Dot,
    Dot0,
    E,
    ESign,
    E0,
    T,
    Tr,
    Tru,
    F,
    Fa,
    Fal,
    Fals,
    N,
    Nu,
    Nul,
  };
  // What the innermost open container is waiting for: the end of a key, of a member's value or of
  // an element.
  enum class P : unsigned char { ObjectKey, ObjectValue, ArrayValue };

  bool error(unsigned char c, const char* context) {
    err_.assign("invalid character ");
    err_.append(quoteChar(c));
    err_.push_back(' ');
    err_.append(context);
    return false;
  }

  // The entry is pushed before the test, so 10,000 open containers pass and the next one is
  // refused.
  bool push(unsigned char c, P p) {
    stack_.push_back(p);
    if (stack_.size() > static_cast<size_t>(kMaxJsonDepth)) return error(c, "exceeded max depth");
    return true;
  }

  // Takes one expected letter of true, false or null. The last letter leads to EndValue, so
  // "truex" fails there on the x.
  bool literal(unsigned char c, char want, S next, const char* context) {
    if (c == static_cast<unsigned char>(want)) {
      state_ = next;
      return true;
    }
    return error(c, context);
  }

  bool beginValue(unsigned char c) {
    if (ascii::isBlankOrBreak(c)) return true;
    switch (c) {
      case '{':
        state_ = S::BeginStringOrEmpty;
        return push(c, P::ObjectKey);
      case '[':
        state_ = S::BeginValueOrEmpty;
        return push(c, P::ArrayValue);
      case '"': state_ = S::InString; return true;
      case '-': state_ = S::Neg; return true;
      case '0': state_ = S::Zero; return true;
      case 't': state_ = S::T; return true;
      case 'f': state_ = S::F; return true;
      case 'n': state_ = S::N; return true;
      default: break;
    }
    if (c >= '1' && c <= '9') {
      state_ = S::One;
      return true;
    }
    return error(c, "looking for beginning of value");
  }

  // Handles the byte after a complete value; the top of the stack tells what may follow. Numbers
  // have no closing byte, so their states pass on the first byte that is not theirs: in "[1,2]"
  // the comma both ends the 1 and asks for the next element.
  bool endValue(unsigned char c) {
    if (stack_.empty()) {
      state_ = S::EndTop;
      endTop_ = true;
      return endTopStep(c);
    }
    if (ascii::isBlankOrBreak(c)) {
      state_ = S::EndValue;
      return true;
    }
    switch (stack_.back()) {
      case P::ObjectKey:
        if (c == ':') {
          // The same entry changes role at the colon and back at the comma, so an object takes one
          // stack slot however many members it has.
          stack_.back() = P::ObjectValue;
          state_ = S::BeginValue;
          return true;
        }
        return error(c, "after object key");
      case P::ObjectValue:
        if (c == ',') {
          stack_.back() = P::ObjectKey;
          // BeginString, unlike BeginStringOrEmpty, has no case for a closing brace, so {"a":1,}
          // is refused.
          state_ = S::BeginString;
          return true;
        }
        if (c == '}') {
          stack_.pop_back();
          state_ = S::EndValue;
          return true;
        }
        return error(c, "after object key:value pair");
      case P::ArrayValue:
        if (c == ',') {
          state_ = S::BeginValue;
          return true;
        }
        if (c == ']') {
          stack_.pop_back();
          state_ = S::EndValue;
          return true;
        }
        return error(c, "after array element");
    }
    return false;
  }

  bool endTopStep(unsigned char c) {
    if (!ascii::isBlankOrBreak(c)) return error(c, "after top-level value");
    return true;
  }

  bool step(unsigned char c) {
    switch (state_) {
      case S::BeginValue: return beginValue(c);
      case S::BeginValueOrEmpty:
        if (ascii::isBlankOrBreak(c)) return true;
        if (c == ']') return endValue(c);
        return beginValue(c);
      case S::BeginStringOrEmpty:
        if (ascii::isBlankOrBreak(c)) return true;
        if (c == '}') {
          // The entry is still ObjectKey, for which endValue() expects a colon. Changing it to
          // ObjectValue lets the brace of {} close the object.
          stack_.back() = P::ObjectValue;
          return endValue(c);
        }
        [[fallthrough]];
      case S::BeginString:
        if (ascii::isBlankOrBreak(c)) return true;
        if (c == '"') {
          state_ = S::InString;
          return true;
        }
        return error(c, "looking for beginning of object key string");
      case S::EndValue: return endValue(c);
      case S::EndTop: return endTopStep(c);
      case S::InString:
        if (c == '"') {
          state_ = S::EndValue;
          return true;
        }
        if (c == '\\') {
          state_ = S::InStringEsc;
          return true;
        }
        // run() skips ordinary bytes, so this sees the ones that stopped it. Control bytes must
        // come as escapes; bytes from 0x80 pass without a UTF-8 check.
        if (c < 0x20) return error(c, "in string literal");
        return true;
      case S::InStringEsc:
        switch (c) {
          case 'b': case 'f': case 'n': case 'r': case 't': case '\\': case '/': case '"':
            state_ = S::InString;
            return true;
          case 'u':
            state_ = S::InStringEscU;
            return true;
          default:
            return error(c, "in string escape code");
        }
      case S::InStringEscU:
      case S::InStringEscU1:
      case S::InStringEscU12:
      case S::InStringEscU123:
        if (!ascii::isHex(c)) return error(c, "in \\u hexadecimal character escape");
        state_ = state_ == S::InStringEscU123 ? S::InString : static_cast<S>(static_cast<int>(state_) + 1);
        return true;
      case S::Neg:
        if (c == '0') {
          state_ = S::Zero;
          return true;
        }
        if (c >= '1' && c <= '9') {
          state_ = S::One;
          return true;
        }
        return error(c, "in numeric literal");
      case S::One:
        if (ascii::isDigit(c)) return true;
        [[fallthrough]];
      case S::Zero:
        // Shared by One and Zero, but only One has taken further digits above: "01" fails at the
        // 1, as a byte after the value.
        if (c == '.') {
          state_ = S::Dot;
          return true;
        }
        if (c == 'e' || c == 'E') {
          state_ = S::E;
          return true;
        }
        return endValue(c);
      case S::Dot:
        if (ascii::isDigit(c)) {
          state_ = S::Dot0;
          return true;
        }
        return error(c, "after decimal point in numeric literal");
      case S::Dot0:
        if (ascii::isDigit(c)) return true;
        if (c == 'e' || c == 'E') {
          state_ = S::E;
          return true;
        }
        return endValue(c);
      case S::E:
        if (c == '+' || c == '-') {
          state_ = S::ESign;
          return true;
        }
        [[fallthrough]];
      case S::ESign:
        if (ascii::isDigit(c)) {
          state_ = S::E0;
          return true;
        }
        return error(c, "in exponent of numeric literal");
      case S::E0:
        if (ascii::isDigit(c)) return true;
        return endValue(c);
      case S::T: return literal(c, 'r', S::Tr, "in literal true (expecting 'r')");
      case S::Tr: return literal(c, 'u', S::Tru, "in literal true (expecting 'u')");
      case S::Tru: return literal(c, 'e', S::EndValue, "in literal true (expecting 'e')");
      case S::F: return literal(c, 'a', S::Fa, "in literal false (expecting 'a')");
      case S::Fa: return literal(c, 'l', S::Fal, "in literal false (expecting 'l')");
      case S::Fal: return literal(c, 's', S::Fals, "in literal false (expecting 's')");
      case S::Fals: return literal(c, 'e', S::EndValue, "in literal false (expecting 'e')");
      case S::N: return literal(c, 'u', S::Nu, "in literal null (expecting 'u')");
      case S::Nu: return literal(c, 'l', S::Nul, "in literal null (expecting 'l')");
      case S::Nul: return literal(c, 'l', S::EndValue, "in literal null (expecting 'l')");
    }
    return false;
  }

  S state_ = S::BeginValue;
  bool endTop_ = false;
  std::vector<P> stack_;
  std::string err_;
};

}  // namespace

Result<void> validateJson(std::string_view in) {
  Scanner s;
  return s.run(in);
}

void JsonReader::skipWs() {
  while (p_ < end_ && ascii::isBlankOrBreak(*p_)) ++p_;
}

// Leaves the cursor on the value's first byte. A byte that matches no case counts as a number,
// which holds for checked text as long as a value is due at this point.
JsonReader::Token JsonReader::peek() {
  skipWs();
  if (p_ >= end_) return Token::End;
  switch (*p_) {
    case 'n': return Token::Null;
    case 't': return Token::True;
    case 'f': return Token::False;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    default: return Token::Number;
  }
}

std::string_view JsonReader::word(Token t) {
  switch (t) {
    case Token::Null: return "null";
    case Token::True:
    case Token::False: return "bool";
    case Token::Number: return "number";
    case Token::String: return "string";
    case Token::Array: return "array";
    case Token::Object: return "object";
    case Token::End: break;
  }
  return "end of input";
}

void JsonReader::skipString() {
  // p_ at the opening quote. The text was checked, so no control byte stops
  // a run: only the closing quote or an escape.
  ++p_;
  while (p_ < end_) {
    p_ = detail::runEnd<detail::kStopControl>(p_, end_);
    if (p_ >= end_) break;
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return;
    }
    p_ += c == '\\' ? 2 : 1;
  }
  p_ = end_;
}

void JsonReader::skipNumber() {
  while (p_ < end_) {
    const char c = *p_;
    if (ascii::isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
      ++p_;
    else
      break;
  }
}

void JsonReader::skipValue() {
  skipWs();
  if (p_ >= end_) return;
  const char c = *p_;
  if (c == '"') {
    skipString();
    return;
  }
  if (c == '{' || c == '[') {
    // Nesting is counted, not recursed into.
    size_t depth = 0;
    // Braces and brackets share one counter, since the scanner has matched them in pairs. Strings
    // are skipped whole, so the brace inside {"a":"}"} does not count. The first byte is an
    // opener, so depth is at least 1 before it is reduced.
    while (p_ < end_) {
      const char d = *p_;
      if (d == '"') {
        skipString();
        continue;
      }
      ++p_;
      if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return;
      }
    }
    return;
  }
  if (c == 't' || c == 'n') {
    p_ += end_ - p_ >= 4 ? 4 : end_ - p_;
    return;
  }
  if (c == 'f') {
    p_ += end_ - p_ >= 5 ? 5 : end_ - p_;
    return;
  }
  skipNumber();
}

// The view points into the input text and lasts only as long as that does.
std::string_view JsonReader::rawValue() {
  skipWs();
  const char* start = p_;
  skipValue();
  return std::string_view(start, static_cast<size_t>(p_ - start));
}

void JsonReader::readNull() {
  skipWs();
  p_ += end_ - p_ >= 4 ? 4 : end_ - p_;
}

bool JsonReader::readBool() {
  skipWs();
  const bool v = p_ < end_ && *p_ == 't';
  const std::ptrdiff_t n = v ? 4 : 5;
  p_ += end_ - p_ >= n ? n : end_ - p_;
  return v;
}

std::string_view JsonReader::readNumberText() {
  skipWs();
  const char* start = p_;
  skipNumber();
  return std::string_view(start, static_cast<size_t>(p_ - start));
}

std::string_view JsonReader::readRawString() {
  skipWs();
  // Expects the cursor at an opening quote. For an empty string start is the closing quote and
  // stop equals it, which gives an empty view.
  const char* start = p_ + 1;
  skipString();
  const char* stop = p_ > start ? p_ - 1 : start;
  return std::string_view(start, static_cast<size_t>(stop - start));
}

// Decodes the bytes between the quotes and appends them to out. A turn of the loop handles one
// escape, one run of plain ASCII or one multi-byte sequence.
void JsonReader::unescape(const char* b, const char* e, std::string& out) {
  std::string_view whole(b, static_cast<size_t>(e - b));
  size_t i = 0;
  const size_t n = whole.size();
  auto u4 = [&](size_t at) -> long {
    // "\uXXXX" at `at`, or -1.
    if (at + 6 > n || whole[at] != '\\' || whole[at + 1] != 'u') return -1;
    long r = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
      const int d = ascii::hexValue(whole[k]);
      if (d < 0) return -1;
      r = r * 16 + d;
    }
    return r;
  };
  while (i < n) {
    const auto c = static_cast<unsigned char>(whole[i]);
    if (c == '\\') {
      if (i + 1 >= n) break;
      const char x = whole[i + 1];
      switch (x) {
        case 'b': out += '\b'; i += 2; continue;
        case 'f': out += '\f'; i += 2; continue;
        case 'n': out += '\n'; i += 2; continue;
        case 'r': out += '\r'; i += 2; continue;
        case 't': out += '\t'; i += 2; continue;
        case 'u': {
          long r = u4(i);
          if (r < 0) {
            i = n;
            continue;
          }
          i += 6;
          if (r >= 0xD800 && r < 0xE000) {
            // A surrogate: only a high one followed by a low one is a pair.
            long r2 = u4(i);
            if (r < 0xDC00 && r2 >= 0xDC00 && r2 < 0xE000) {
              i += 6;
              appendRune(out, static_cast<char32_t>(0x10000 + ((r - 0xD800) << 10) + (r2 - 0xDC00)));
              continue;
            }
            r = 0xFFFD;
          }
          appendRune(out, static_cast<char32_t>(r));
          continue;
        }
        default:
          out += x;
          i += 2;
          continue;
      }
    }
    if (c < 0x80) {
      size_t j = i + 1;
      while (j < n && static_cast<unsigned char>(whole[j]) < 0x80 && whole[j] != '\\') ++j;
      out.append(whole.data() + i, j - i);
      i = j;
      continue;
    }
    size_t len;
    const char32_t r = decodeRune(whole, i, len);
    // Length 1 marks a byte that is not valid UTF-8. A U+FFFD that is really in the text takes
    // three bytes and is copied like other characters.
    if (r == 0xFFFD && len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(whole.data() + i, len);
    }
    i += len;
  }
}

// Appends to out without clearing it, so a caller that reuses a buffer has to empty it first.
void JsonReader::readString(std::string& out) {
  skipWs();
  const char* start = p_ + 1;
  // Fast path: no escapes and only ASCII.
  const char* q = detail::runEnd<detail::kStopHigh>(start, end_);
  if (q < end_ && *q == '"') {
    out.append(start, static_cast<size_t>(q - start));
    p_ = q + 1;
    return;
  }
  // An escape or a byte from 0x80 stopped the run. The cursor has not moved, so skipString()
  // starts again at the opening quote to find the end.
  skipString();
  const char* stop = p_ > start ? p_ - 1 : start;
  unescape(start, stop, out);
}

void JsonReader::beginObject() {
  skipWs();
  ++p_;
}

// The previous member's value must have been consumed, by reading or skipping it: an unread string
// value would be taken for the next key.
bool JsonReader::nextMember(std::string_view& key) {
  skipWs();
  if (p_ >= end_) return false;
  if (*p_ == '}') {
    ++p_;
    return false;
  }
  if (*p_ == ',') {
    ++p_;
    skipWs();
  }
  if (p_ >= end_ || *p_ != '"') {
    // Moving to the end makes later calls return false as well, so the caller's loops finish.
    p_ = end_;
    return false;
  }
  const char* start = p_ + 1;
  const char* q = detail::runEnd<detail::kStopHigh>(start, end_);
  if (q < end_ && *q == '"') {
    // A plain key is a view into the input and costs no copy. One with escapes or bytes from 0x80
    // is decoded into keyScratch_, which the next such key overwrites.
    key = std::string_view(start, static_cast<size_t>(q - start));
    p_ = q + 1;
  } else {
    keyScratch_.clear();
    readString(keyScratch_);
    key = keyScratch_;
  }
  skipWs();
  if (p_ < end_ && *p_ == ':') ++p_;
  return true;
}

void JsonReader::beginArray() {
  skipWs();
  ++p_;
}

// Stops before the element, which the caller must consume before calling again. The comma is
// dropped without asking whether one was due, as the scanner has settled that.
bool JsonReader::nextElement() {
  skipWs();
  if (p_ >= end_) return false;
  if (*p_ == ']') {
    ++p_;
    return false;
  }
  if (*p_ == ',') ++p_;
  return true;
}

bool JsonReader::mismatch(std::string_view typeName) {
  const Token t = peek();
  skipValue();
  return typeError(word(t), typeName);
}

bool JsonReader::typeError(std::string_view valueWord, std::string_view typeName) {
  if (saved_) return true;
  std::string text = "json: cannot unmarshal ";
  text += valueWord;
  // With record_ "Domain" and path_ "items", "created_at", a number gives "json: cannot unmarshal
  // number into field Domain.items.created_at", followed by the wanted type.
  if (!record_.empty() || !path_.empty()) {
    text += " into field ";
    text += record_;
    text += '.';
    for (size_t i = 0; i < path_.size(); ++i) {
      if (i) text += '.';
      text += path_[i];
    }
  } else {
    text += " into value";
  }
  text += " of type ";
  text += typeName;
  saved_ = newError(std::move(text));
  return true;
}

bool JsonReader::saveError(Error e) {
  if (!saved_) saved_ = std::move(e);
  return true;
}

bool JsonReader::fatal(Error e) {
  if (!fatal_) fatal_ = std::move(e);
  return false;
}

std::optional<Error> JsonReader::error() const {
  if (fatal_) return fatal_;
  return saved_;
}

}  // namespace ondrik::codec
