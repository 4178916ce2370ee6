#include "internal/platform/codec/yaml_emitter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>

#include "internal/platform/codec/values.h"
#include "internal/platform/codec/yaml_scalar.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
namespace {

unsigned char at(std::string_view v, size_t i) { return i < v.size() ? static_cast<unsigned char>(v[i]) : 0; }

size_t width(unsigned char b) {
  if ((b & 0x80) == 0x00) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

bool isSpace(std::string_view v, size_t i) { return at(v, i) == ' '; }
bool isBlank(std::string_view v, size_t i) { return at(v, i) == ' ' || at(v, i) == '\t'; }
// U+2028 and U+2029: line breaks to YAML 1.1, ordinary characters to YAML 1.2.
bool isSeparator(std::string_view v, size_t i) {
  return at(v, i) == 0xE2 && at(v, i + 1) == 0x80 && (at(v, i + 2) == 0xA8 || at(v, i + 2) == 0xA9);
}
bool isBreak(std::string_view v, size_t i) {
  const unsigned char b = at(v, i);
  return b == '\r' || b == '\n' || (b == 0xC2 && at(v, i + 1) == 0x85) || isSeparator(v, i);
}
bool isBlankz(std::string_view v, size_t i) { return isBlank(v, i) || isBreak(v, i) || at(v, i) == 0; }
bool isBom(std::string_view v, size_t i) { return at(v, i) == 0xEF && at(v, i + 1) == 0xBB && at(v, i + 2) == 0xBF; }

// Characters YAML lets a document hold as they are.
bool isPrintable(std::string_view v, size_t i) {
  const unsigned char b0 = at(v, i), b1 = at(v, i + 1), b2 = at(v, i + 2);
  return b0 == 0x0A || (b0 >= 0x20 && b0 <= 0x7E) || (b0 == 0xC2 && b1 >= 0xA0) || (b0 > 0xC2 && b0 < 0xED) ||
         (b0 == 0xED && b1 < 0xA0) || b0 == 0xEE ||
         (b0 == 0xEF && !(b1 == 0xBB && b2 == 0xBF) && !(b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF)));
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t r = decodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

// ---- what a plain text would read back as ----

// Integer syntax with base prefixes (0x, 0o, 0b, leading 0 for octal) and an
// optional sign, of any number of digits.
bool intShaped(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  int base = 10;
  if (s[0] == '0') {
    const char x = s.size() >= 3 ? ascii::toLower(s[1]) : 0;
    if (x == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (x == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (x == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  for (char c : s) {
    const int d = ascii::hexValue(c);
    if (d < 0 || d >= base) return false;
  }
  return true;
}

// null, the booleans (YAML 1.1's y, n, on and off among them), .inf and .nan.
bool isWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "~",     "null",  "Null",  "NULL",  "true",  "True",  "TRUE", "false", "False", "FALSE", "y",   "Y",
      "yes",   "Yes",   "YES",   "on",    "On",    "ON",    "n",    "N",     "no",    "No",    "NO",  "off",
      "Off",   "OFF",   ".nan",  ".NaN",  ".NAN",  ".inf",  ".Inf", ".INF",  "+.inf", "+.Inf", "+.INF", "-.inf",
      "-.Inf", "-.INF"};
  if (s.size() > 5) return false;
  for (auto w : kWords)
    if (w[0] == s[0] && s == w) return true;
  return false;
}

// [-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?
bool isBase60Float(std::string_view s) {
  if (s.find(':') == std::string_view::npos) return false;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  ++i;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    if (i < s.size() && s[i] >= '0' && s[i] <= '5' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      i += 2;
    } else if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) ++i;
  }
  return i == s.size();
}

bool daysOk(long y, int m, int d) { return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(m, y); }

// One or two digits.
bool num12(std::string_view& s, int& out) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  out = s[0] - '0';
  s.remove_prefix(1);
  if (!s.empty() && s[0] >= '0' && s[0] <= '9') {
    out = out * 10 + (s[0] - '0');
    s.remove_prefix(1);
  }
  return true;
}

// The timestamp forms a plain scalar reads as: date, date "T" time zone,
// date blanks time (no zone).
bool isTimestamp(std::string_view s) {
  if (s.size() < 5 || !ascii::isDigits(s.substr(0, 4)) || s[4] != '-') return false;
  const long year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::string_view v = s.substr(5);
  int month, day;
  if (!num12(v, month) || month < 1 || month > 12) return false;
  if (v.empty() || v[0] != '-') return false;
  v.remove_prefix(1);
  if (!num12(v, day)) return false;
  if (v.empty()) return daysOk(year, month, day);
  bool zone;
  if (v[0] == 'T' || v[0] == 't') {
    zone = true;
    v.remove_prefix(1);
  } else if (v[0] == ' ') {
    zone = false;
    while (!v.empty() && v[0] == ' ') v.remove_prefix(1);
  } else {
    return false;
  }
  int h, mi, se;
  if (!num12(v, h) || h >= 24) return false;
  if (v.empty() || v[0] != ':') return false;
  v.remove_prefix(1);
  if (!num12(v, mi) || mi >= 60) return false;
  if (v.empty() || v[0] != ':') return false;
  v.remove_prefix(1);
  if (!num12(v, se) || se >= 60) return false;
  if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && v[1] >= '0' && v[1] <= '9') {
    v.remove_prefix(1);
    while (!v.empty() && v[0] >= '0' && v[0] <= '9') v.remove_prefix(1);
  }
  if (zone) {
    if (!v.empty() && v[0] == 'Z') {
      v.remove_prefix(1);
    } else {
      if (v.size() < 6 || v[3] != ':' || (v[0] != '+' && v[0] != '-')) return false;
      if (!ascii::isDigits(v.substr(1, 2)) || !ascii::isDigits(v.substr(4, 2))) return false;
      const int zh = (v[1] - '0') * 10 + (v[2] - '0'), zm = (v[4] - '0') * 10 + (v[5] - '0');
      if (zh > 24 || zm > 60) return false;
      v.remove_prefix(6);
    }
  }
  return v.empty() && daysOk(year, month, day);
}

// The character classes of the shapes below.
enum : unsigned char { kBin = 1, kOct = 2, kDec = 4, kHex = 8, kDigit = 16, kBlank = 32 };

constexpr std::array<unsigned char, 256> kShapeChars = [] {
  std::array<unsigned char, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[c] = kDec | kHex | kDigit | (c <= '7' ? kOct : 0) | (c <= '1' ? kBin : 0);
  for (char c : std::string_view("abcdefABCDEF")) t[static_cast<unsigned char>(c)] = kHex;
  t['_'] = kBin | kOct | kDec | kHex;
  t[' '] = t['\t'] = kBlank;
  return t;
}();

// The plain scalars a YAML 1.1 reader resolves by the shape alone, whatever
// their value then turns out to be (a date of 2024-02-30 reads as a time
// that cannot be made, a failure rather than text): its integers, floats and
// timestamps. Beside them the forms a YAML 1.2 reader that allows '_' among
// the digits takes as numbers and then may fail to read ("+_", "0o_", "-._"):
// 0o, a sign before '_' and a sign before a '.' fraction.
class NumberShape {
 public:
  explicit NumberShape(std::string_view s) : s_(s) {}

  bool resolves() {
    return whole(&NumberShape::integer) || whole(&NumberShape::floating) || whole(&NumberShape::timestamp);
  }

 private:
  bool whole(bool (NumberShape::*form)()) {
    i_ = 0;
    return (this->*form)() && i_ == s_.size();
  }
  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  bool takeIn(char lo, char hi) {
    if (i_ >= s_.size() || s_[i_] < lo || s_[i_] > hi) return false;
    ++i_;
    return true;
  }
  bool digit() { return takeIn('0', '9'); }
  // Skips the characters of the classes `cls`; whether there were at least `min`.
  bool run(unsigned char cls, size_t min = 0) {
    const size_t start = i_;
    while (i_ < s_.size() && (kShapeChars[static_cast<unsigned char>(s_[i_])] & cls) != 0) ++i_;
    return i_ - start >= min;
  }
  bool sign() { return take('+') || take('-'); }
  // (:[0-5]?[0-9])+
  bool sexagesimal() {
    size_t groups = 0;
    while (take(':')) {
      if (i_ + 1 < s_.size() && s_[i_] >= '0' && s_[i_] <= '5' && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')
        i_ += 2;
      else if (!digit())
        return false;
      ++groups;
    }
    return groups > 0;
  }
  // [-+]?(0b[0-1_]+|0[0-7_]+|0|[1-9][0-9_]*(:[0-5]?[0-9])*|0x[0-9a-fA-F_]+) | [-+]?0o[0-7_]+ | [-+][0-9_]+
  bool integer() {
    const bool signed_ = sign();
    if (take('0')) {
      if (take('b')) return run(kBin, 1);
      if (take('x')) return run(kHex, 1);
      if (take('o')) return run(kOct, 1);
      run(kOct);
      return true;
    }
    if (signed_ && peek('_')) return run(kDec, 1);
    if (!takeIn('1', '9')) return false;
    run(kDec);
    const size_t end = i_;
    if (!sexagesimal()) i_ = end;
    return true;
  }
  // [-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)? | [-+]?\.[0-9_]+([eE][-+][0-9]+)?
  // | [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*
  // (.inf and .nan are words, isWord)
  bool floating() {
    sign();
    if (take('.')) return run(kDec, 1) && exponent();
    if (!digit()) return false;
    run(kDec);
    if (peek(':')) {
      if (!sexagesimal() || !take('.')) return false;
      run(kDec);
      return true;
    }
    if (!take('.')) return false;
    run(kDec);
    return exponent();
  }
  bool exponent() {
    if (!take('e') && !take('E')) return true;
    if (!take('+') && !take('-')) return false;
    return run(kDigit, 1);
  }
  // [0-9]{4}-[0-9]{2}-[0-9]{2}
  // | [0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\.[0-9]*)?
  //   ([ \t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?
  bool timestamp() {
    for (int k = 0; k < 4; ++k)
      if (!digit()) return false;
    if (!take('-')) return false;
    const bool twoDigitMonth = digit() && digit();
    if (!twoDigitMonth) {
      i_ = 5;
      if (!digit()) return false;
      digit();
    }
    if (!take('-') || !digit()) return false;
    const size_t dayStart = i_ - 1;
    digit();
    if (i_ == s_.size()) return twoDigitMonth && i_ - dayStart == 2;
    if (!take('T') && !take('t') && !run(kBlank, 1)) return false;
    if (!digit()) return false;
    digit();
    if (!take(':') || !digit() || !digit() || !take(':') || !digit() || !digit()) return false;
    if (take('.')) run(kDigit);
    if (i_ == s_.size()) return true;
    run(kBlank);
    if (take('Z')) return true;
    if (!take('+') && !take('-')) return false;
    if (!digit()) return false;
    digit();
    if (take(':')) return digit() && digit();
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
};

// A float such as .5 or .5e3, '_' between the digits.
bool isDotFloat(std::string_view s) {
  size_t i = 1;
  size_t d = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == '_' && d > 0))) {
    if (s[i] != '_') ++d;
    ++i;
  }
  if (d == 0 || s[i - 1] == '_') return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == s.size();
}

// Whether a text that starts with a sign, a digit or a dot reads as a number
// or a time: in YAML 1.1's forms and YAML 1.2's (the core schema's, with '_'
// among the digits as readers allow), the timestamps and base-60 numbers,
// whether or not the value fits any type.
bool numberOrTimeShaped(std::string_view s) {
  if (NumberShape(s).resolves()) return true;
  if (s[0] == '.') return isDotFloat(s);
  if (isTimestamp(s) || isBase60Float(s)) return true;
  std::string dropped;
  std::string_view plain = s;
  if (s.find('_') != std::string_view::npos) {
    dropped.reserve(s.size());
    for (char x : s)
      if (x != '_') dropped += x;
    plain = dropped;
  }
  return intShaped(plain) || yamlFloatShaped(plain);
}

// Base64 in lines of 70 characters, each ending in a line break, when it
// needs more than one line.
std::string binaryText(std::string_view raw) {
  const std::string enc = encodeBase64(raw);
  const size_t lines = enc.size() / 70 + 1;
  if (lines <= 1) return enc;
  std::string out;
  for (size_t i = 0; i < enc.size(); i += 70) {
    out.append(enc, i, 70);
    out += '\n';
  }
  return out;
}

bool isLetterRune(char32_t r) {
  if (r < 0x80) return ascii::isAlpha(static_cast<char>(r));
  if (r == 0xAA || r == 0xB5 || r == 0xBA) return true;
  if (r >= 0xC0 && r <= 0x24F) return r != 0xD7 && r != 0xF7;
  return (r >= 0x250 && r <= 0x2C1) || (r >= 0x370 && r <= 0x3FF && r != 0x37E && r != 0x387) ||
         (r >= 0x400 && r <= 0x481) || (r >= 0x48A && r <= 0x52F) || (r >= 0x531 && r <= 0x587) ||
         (r >= 0x5D0 && r <= 0x5F2) || (r >= 0x620 && r <= 0x64A) || (r >= 0x904 && r <= 0x939) ||
         (r >= 0x1E00 && r <= 0x1FFF) || (r >= 0x3041 && r <= 0x30FF) || (r >= 0x3400 && r <= 0x4DBF) ||
         (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0xAC00 && r <= 0xD7A3) || (r >= 0xF900 && r <= 0xFAFF) ||
         (r >= 0xFF21 && r <= 0xFF3A) || (r >= 0xFF41 && r <= 0xFF5A);
}

bool isDigitRune(char32_t r) {
  if (r < 0x80) return ascii::isDigit(static_cast<char>(r));
  return (r >= 0x660 && r <= 0x669) || (r >= 0x6F0 && r <= 0x6F9) || (r >= 0x966 && r <= 0x96F) ||
         (r >= 0xFF10 && r <= 0xFF19);
}

std::u32string runes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    out += decodeRune(s, i, len);
    i += len;
  }
  return out;
}

// The direct path. One pass over a text tells whether the general analysis
// would let it stand plain in block context: printable characters only (no
// tab, no line break), no blank at either end, no indicator at the start, no
// ": " or " #", no document marker. Anything else takes the general path.
enum : unsigned char { kOrdinary, kStop, kColon, kHash, kMultiByte };

constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kStop;
  t[0x7F] = kStop;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kMultiByte;
  t[':'] = kColon;
  t['#'] = kHash;
  return t;
}();

// Length of the UTF-8 sequence at `i` when it is valid and printable and not
// a line break; 0 otherwise (four-byte characters are never printable as
// they are).
size_t printableSequence(std::string_view v, size_t i) {
  const unsigned char b0 = at(v, i), b1 = at(v, i + 1), b2 = at(v, i + 2);
  const auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (b0 == 0xC2) return b1 >= 0xA0 && b1 <= 0xBF ? 2 : 0;
  if (b0 >= 0xC3 && b0 <= 0xDF) return cont(b1) ? 2 : 0;
  if (b0 < 0xE0 || b0 > 0xEF || !cont(b1) || !cont(b2)) return 0;
  if (b0 == 0xE0 && b1 < 0xA0) return 0;                                    // overlong
  if (b0 == 0xED && b1 >= 0xA0) return 0;                                   // surrogate
  if (b0 == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9)) return 0;     // U+2028, U+2029
  if (b0 == 0xEF && ((b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && b2 >= 0xBE))) return 0;  // BOM, U+FFFE/F
  return 3;
}

// What a plain text can read as, by its first character: a word (null, a
// boolean, .inf, .nan), a number or a time, or YAML 1.1's merge key "<<" or
// value key "=". A text that starts with any other character reads as text.
enum : unsigned char { kText = 0, kWordStart = 1, kNumberStart = 2, kKeyStart = 4 };

constexpr std::array<unsigned char, 256> kShapeStart = [] {
  std::array<unsigned char, 256> t{};
  for (char c : std::string_view("~nNtTfFyYoO")) t[static_cast<unsigned char>(c)] = kWordStart;
  for (char c : std::string_view("0123456789")) t[static_cast<unsigned char>(c)] = kNumberStart;
  for (char c : std::string_view("+-.")) t[static_cast<unsigned char>(c)] = kWordStart | kNumberStart;
  t['<'] = t['='] = kKeyStart;
  return t;
}();

// The characters of integers (any base, with '_'), floats, timestamps and
// base-60 numbers; no word is made of them alone.
constexpr std::array<bool, 256> kNumberChars = [] {
  std::array<bool, 256> t{};
  for (char c : std::string_view("0123456789abcdefABCDEFxXoO+-._:tTZ, ")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

struct PlainScan {
  bool plain = false;  // stands plain as far as YAML's syntax goes
  bool check = false;  // might still read as null, a boolean, a number or a time
};

PlainScan scanPlain(std::string_view v) {
  if (v.empty() || v.front() == ' ' || v.back() == ' ') return {};
  const char first = v[0];
  switch (first) {
    case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*': case '!':
    case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
      return {};
    case '?': case ':': case '-':
      if (v.size() == 1 || v[1] == ' ') return {};
      break;
    default: break;
  }
  if (v.size() >= 3 && (v.starts_with("---") || v.starts_with("..."))) return {};
  size_t i = 0;
  // Eight bytes at a time while they hold only ordinary characters.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  const auto hasZero = [](std::uint64_t x) { return ((x - kOnes) & ~x & kHigh) != 0; };
  for (; i + 8 <= v.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, v.data() + i, 8);
    if ((x & kHigh) != 0 || ((x - 0x20 * kOnes) & ~x & kHigh) != 0 || hasZero(x ^ (0x7F * kOnes)) ||
        hasZero(x ^ (':' * kOnes)) || hasZero(x ^ ('#' * kOnes)))
      break;
  }
  while (i < v.size()) {
    switch (kByteClass[static_cast<unsigned char>(v[i])]) {
      case kOrdinary:
        ++i;
        break;
      case kColon:
        if (i + 1 == v.size() || v[i + 1] == ' ') return {};
        ++i;
        break;
      case kHash:
        if (i > 0 && v[i - 1] == ' ') return {};
        ++i;
        break;
      case kMultiByte: {
        const size_t w = printableSequence(v, i);
        if (w == 0) return {};
        i += w;
        break;
      }
      default: return {};
    }
  }
  return {true, kShapeStart[static_cast<unsigned char>(first)] != kText};
}

}  // namespace

bool yamlNeedsQuotes(std::string_view s) {
  if (s.empty()) return true;
  const unsigned char start = kShapeStart[static_cast<unsigned char>(s[0])];
  if (start == kKeyStart) return s == "<<" || s == "=";
  // A number or a time holds nothing outside kNumberChars, a word always
  // something: only one of the two checks can match.
  const auto numberChar = [](char c) { return kNumberChars[static_cast<unsigned char>(c)]; };
  if ((start & kNumberStart) && std::all_of(s.begin(), s.end(), numberChar)) return numberOrTimeShaped(s);
  return (start & kWordStart) && isWord(s);
}

namespace {

// The key order over the characters of two texts (bytes when both are
// ASCII, code points otherwise).
template <class Chars>
bool naturalLessOf(const Chars& a, const Chars& b) {
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = isDigitRune(a[i]);
      continue;
    }
    const bool al = isLetterRune(a[i]), bl = isLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return digits ? al : bl;
    bool zerosCount = false;
    if (a[i] == '0' || b[i] == '0') {
      // Leading zeros count only after a non-zero digit of the same run.
      for (size_t j = i; j-- > 0 && isDigitRune(a[j]);) {
        if (a[j] != '0') {
          zerosCount = true;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    while (ai < a.size() && isDigitRune(a[ai])) ++ai;
    while (bi < b.size() && isDigitRune(b[bi])) ++bi;
    // The two runs by value, however many digits they have: the one with
    // more significant digits is larger, then the first digit that differs.
    size_t as = i, bs = i;
    if (!zerosCount) {
      while (as < ai && a[as] == '0') ++as;
      while (bs < bi && b[bs] == '0') ++bs;
    }
    if (ai - as != bi - bs) return ai - as < bi - bs;
    for (size_t k = 0; k < ai - as; ++k) {
      if (a[as + k] != b[bs + k]) return a[as + k] < b[bs + k];
    }
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

}  // namespace

bool YamlEmitter::naturalLess(std::string_view a, std::string_view b) {
  if (ascii::isAscii(a) && ascii::isAscii(b)) return naturalLessOf(a, b);
  return naturalLessOf(runes(a), runes(b));
}

YamlEmitter::YamlEmitter(int indent) : step_(indent < 2 || indent > 9 ? 2 : indent) {
  open_.push_back(Open{Frame::Document});
}

// ---- low-level writing ----

void YamlEmitter::put(char c) {
  out_ += c;
  ++column_;
}

void YamlEmitter::putBreak() {
  out_ += '\n';
  column_ = 0;
  indention_ = true;
}

void YamlEmitter::writeChar(std::string_view v, std::size_t& i) {
  const size_t w = std::min(width(at(v, i)), v.size() - i);
  out_.append(v.data() + i, w);
  i += w;
  ++column_;
}

void YamlEmitter::writeBreak(std::string_view v, std::size_t& i) {
  if (v[i] == '\n') {
    putBreak();
    ++i;
    return;
  }
  writeChar(v, i);
  column_ = 0;
  indention_ = true;
}

void YamlEmitter::writeIndent() {
  if (sink_ != nullptr && out_.size() >= kSpillBytes) {
    if (!error_) {
      if (auto put = sink_->put(out_); !put.has_value()) fail(put.error());
    }
    out_.clear();
  }
  const int ind = indent_ < 0 ? 0 : indent_;
  if (!indention_ || column_ > ind || (column_ == ind && !whitespace_)) putBreak();
  if (column_ < ind) {
    out_.append(static_cast<size_t>(ind - column_), ' ');
    column_ = ind;
  }
  whitespace_ = true;
}

void YamlEmitter::writeIndicator(std::string_view ind, bool needWhitespace, bool isWhitespace, bool isIndention) {
  if (needWhitespace && !whitespace_) put(' ');
  out_ += ind;
  column_ += static_cast<int>(ind.size());
  whitespace_ = isWhitespace;
  indention_ = indention_ && isIndention;
}

void YamlEmitter::writeTag(std::string_view suffix) {
  if (!whitespace_) put(' ');
  out_ += "!!";
  out_ += suffix;
  column_ += static_cast<int>(2 + suffix.size());
  whitespace_ = false;
  indention_ = false;
}

void YamlEmitter::writePlain(std::string_view v) {
  if (!v.empty() && !whitespace_) put(' ');
  // A plain scalar never holds a line break (the analysis rules it out).
  out_ += v;
  for (char c : v)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column_;
  whitespace_ = false;
  indention_ = false;
}

void YamlEmitter::writeSingleQuoted(std::string_view v) {
  writeIndicator("'", true, false, false);
  bool breaks = false;
  for (size_t i = 0; i < v.size();) {
    if (isSpace(v, i)) {
      writeChar(v, i);
    } else if (isBreak(v, i)) {
      if (!breaks && v[i] == '\n') putBreak();
      writeBreak(v, i);
      breaks = true;
    } else {
      if (breaks) writeIndent();
      if (v[i] == '\'') put('\'');
      writeChar(v, i);
      indention_ = false;
      breaks = false;
    }
  }
  if (breaks) writeIndent();
  writeIndicator("'", false, false, false);
}

void YamlEmitter::writeDoubleQuoted(std::string_view v) {
  static const char* hex = "0123456789ABCDEF";
  writeIndicator("\"", true, false, false);
  for (size_t i = 0; i < v.size();) {
    if (!isPrintable(v, i) || isBom(v, i) || isBreak(v, i) || v[i] == '"' || v[i] == '\\') {
      size_t len;
      const char32_t r = decodeRune(v, i, len);
      i += len;
      put('\\');
      switch (r) {
        case 0x00: put('0'); break;
        case 0x07: put('a'); break;
        case 0x08: put('b'); break;
        case 0x09: put('t'); break;
        case 0x0A: put('n'); break;
        case 0x0B: put('v'); break;
        case 0x0C: put('f'); break;
        case 0x0D: put('r'); break;
        case 0x1B: put('e'); break;
        case 0x22: put('"'); break;
        case 0x5C: put('\\'); break;
        case 0x85: put('N'); break;
        case 0xA0: put('_'); break;
        case 0x2028: put('L'); break;
        case 0x2029: put('P'); break;
        default: {
          int digits;
          if (r <= 0xFF) {
            put('x');
            digits = 2;
          } else if (r <= 0xFFFF) {
            put('u');
            digits = 4;
          } else {
            put('U');
            digits = 8;
          }
          for (int k = (digits - 1) * 4; k >= 0; k -= 4) put(hex[(r >> k) & 0xF]);
        }
      }
    } else {
      writeChar(v, i);
    }
  }
  writeIndicator("\"", false, false, false);
}

void YamlEmitter::writeLiteral(std::string_view v) {
  writeIndicator("|", true, false, false);
  // Indentation hint when the text starts with a blank or a break, and the
  // chomping indicator for its final breaks.
  if (isSpace(v, 0) || isBreak(v, 0)) {
    const char hint[2] = {static_cast<char>('0' + step_), 0};
    writeIndicator(std::string_view(hint, 1), false, false, false);
  }
  char chomp = 0;
  if (v.empty()) {
    chomp = '-';
  } else {
    size_t i = v.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) --i;
    if (!isBreak(v, i)) {
      chomp = '-';
    } else if (i == 0) {
      chomp = '+';
    } else {
      --i;
      while (i > 0 && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) --i;
      if (isBreak(v, i)) chomp = '+';
    }
  }
  if (chomp) writeIndicator(std::string_view(&chomp, 1), false, false, false);
  putBreak();
  whitespace_ = true;
  bool breaks = true;
  for (size_t i = 0; i < v.size();) {
    if (isBreak(v, i)) {
      writeBreak(v, i);
      breaks = true;
    } else {
      if (breaks) writeIndent();
      writeChar(v, i);
      indention_ = false;
      breaks = false;
    }
  }
}

// ---- scalar analysis and style ----

YamlEmitter::Analysis YamlEmitter::analyze(std::string_view v) {
  Analysis a;
  if (v.empty()) {
    a.blockPlain = true;
    a.singleQuoted = true;
    return a;
  }
  bool blockIndicators = false, flowIndicators = false, lineBreaks = false, special = false, tabs = false;
  bool leadingSpace = false, leadingBreak = false, trailingSpace = false, trailingBreak = false;
  bool breakSpace = false, spaceBreak = false;
  bool precededByWs = true, previousSpace = false, previousBreak = false;
  if (v.size() >= 3 && (v.substr(0, 3) == "---" || v.substr(0, 3) == "...")) {
    blockIndicators = true;
    flowIndicators = true;
  }
  for (size_t i = 0; i < v.size();) {
    const size_t w = width(at(v, i));
    const bool followedByWs = i + w >= v.size() || isBlank(v, i + w);
    const char c = v[i];
    if (i == 0) {
      switch (c) {
        case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*': case '!':
        case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
          flowIndicators = blockIndicators = true;
          break;
        case '?': case ':':
          flowIndicators = true;
          if (followedByWs) blockIndicators = true;
          break;
        case '-':
          if (followedByWs) flowIndicators = blockIndicators = true;
          break;
        default: break;
      }
    } else {
      switch (c) {
        case ',': case '?': case '[': case ']': case '{': case '}':
          flowIndicators = true;
          break;
        case ':':
          flowIndicators = true;
          if (followedByWs) blockIndicators = true;
          break;
        case '#':
          if (precededByWs) flowIndicators = blockIndicators = true;
          break;
        default: break;
      }
    }
    if (c == '\t') {
      tabs = true;
    } else if (!isPrintable(v, i) || isSeparator(v, i)) {
      // Only the escapes \L and \P read as U+2028 and U+2029 in both YAML
      // 1.1 and 1.2, so a text holding one is double-quoted.
      special = true;
    }
    if (isSpace(v, i)) {
      if (i == 0) leadingSpace = true;
      if (i + w == v.size()) trailingSpace = true;
      if (previousBreak) breakSpace = true;
      previousSpace = true;
      previousBreak = false;
    } else if (isBreak(v, i)) {
      lineBreaks = true;
      if (i == 0) leadingBreak = true;
      if (i + w == v.size()) trailingBreak = true;
      if (previousSpace) spaceBreak = true;
      previousSpace = false;
      previousBreak = true;
    } else {
      previousSpace = false;
      previousBreak = false;
    }
    precededByWs = isBlankz(v, i);
    i += w;
  }
  a.multiline = lineBreaks;
  a.flowPlain = a.blockPlain = a.singleQuoted = a.block = true;
  if (leadingSpace || leadingBreak || trailingSpace || trailingBreak) a.flowPlain = a.blockPlain = false;
  if (trailingSpace) a.block = false;
  if (breakSpace) a.flowPlain = a.blockPlain = a.singleQuoted = false;
  if (spaceBreak || tabs || special) a.flowPlain = a.blockPlain = a.singleQuoted = false;
  if (spaceBreak || special) a.block = false;
  if (lineBreaks) a.flowPlain = a.blockPlain = false;
  if (flowIndicators) a.flowPlain = false;
  if (blockIndicators) a.blockPlain = false;
  return a;
}

void YamlEmitter::increaseIndent(bool flow, Parent parent) {
  indents_.push_back(indent_);
  if (indent_ < 0) {
    indent_ = flow ? step_ : 0;
  } else if (parent == Parent::SequenceItem) {
    // The first level inside a list item just skips the "- ".
    indent_ += 2;
  } else {
    indent_ = step_ * ((indent_ + step_) / step_);
  }
}

void YamlEmitter::popIndent() {
  indent_ = indents_.back();
  indents_.pop_back();
}

void YamlEmitter::emitScalar(std::string_view value, std::string_view tagSuffix, Style style, Parent parent,
                             bool simpleKeyContext, const Analysis* known) {
  const Analysis a = known ? *known : analyze(value);
  if (simpleKeyContext && a.multiline) style = Style::DoubleQuoted;
  if (style == Style::Plain) {
    if (!a.blockPlain) style = Style::SingleQuoted;
    if (value.empty() && simpleKeyContext) style = Style::SingleQuoted;
  }
  if (style == Style::SingleQuoted && !a.singleQuoted) style = Style::DoubleQuoted;
  if (style == Style::Literal && (!a.block || simpleKeyContext)) style = Style::DoubleQuoted;
  if (!tagSuffix.empty()) writeTag(tagSuffix);
  increaseIndent(true, parent);
  switch (style) {
    case Style::Plain: writePlain(value); break;
    case Style::SingleQuoted: writeSingleQuoted(value); break;
    case Style::DoubleQuoted: writeDoubleQuoted(value); break;
    case Style::Literal: writeLiteral(value); break;
  }
  popIndent();
}

// ---- structure ----

YamlEmitter::Parent YamlEmitter::startNode() {
  Open& top = open_.back();
  switch (top.frame) {
    case Frame::Document:
      return Parent::Document;
    case Frame::Sequence:
      writeIndent();
      writeIndicator("-", true, false, true);
      return Parent::SequenceItem;
    case Frame::Mapping:
      if (top.simpleKey) {
        writeIndicator(":", false, false, false);
      } else {
        writeIndent();
        writeIndicator(":", true, false, true);
      }
      top.expectValue = false;
      return Parent::MappingValue;
  }
  return Parent::Document;
}

namespace {
struct Form {
  std::string binary;      // the base64 text for invalid UTF-8
  std::string_view plain;  // the text itself otherwise
  std::string_view tag;
  YamlEmitter::Style style;
  std::string_view value() const { return tag.empty() ? plain : std::string_view(binary); }
};

Form stringForm(std::string_view s) {
  Form f;
  if (!validUtf8(s)) {
    f.binary = binaryText(s);
    f.tag = "binary";
    f.style = f.binary.find('\n') != std::string::npos ? YamlEmitter::Style::Literal : YamlEmitter::Style::Plain;
    return f;
  }
  f.plain = s;
  if (s.find('\n') != std::string_view::npos)
    f.style = YamlEmitter::Style::Literal;
  else if (yamlNeedsQuotes(s))
    f.style = YamlEmitter::Style::DoubleQuoted;
  else
    f.style = YamlEmitter::Style::Plain;
  return f;
}
}  // namespace

void YamlEmitter::string(std::string_view s) {
  if (const PlainScan scan = scanPlain(s); scan.plain && !(scan.check && yamlNeedsQuotes(s))) {
    startNode();
    writePlain(s);
    return;
  }
  const Parent p = startNode();
  const Form f = stringForm(s);
  emitScalar(f.value(), f.tag, f.style, p, false);
}

void YamlEmitter::scalar(std::string_view value, std::string_view tagSuffix, Style requested) {
  if (requested == Style::Plain && tagSuffix.empty()) {
    const PlainScan p = scanPlain(value);
    if (p.plain) {
      startNode();
      writePlain(value);
      return;
    }
  }
  const Parent p = startNode();
  emitScalar(value, tagSuffix, requested, p, false);
}

void YamlEmitter::key(std::string_view k) {
  Open& top = open_.back();
  writeIndent();
  if (k.size() <= 128) {
    const PlainScan p = scanPlain(k);
    if (p.plain && !(p.check && yamlNeedsQuotes(k))) {
      top.simpleKey = true;
      writePlain(k);
      top.expectValue = true;
      return;
    }
  }
  const Form f = stringForm(k);
  const std::string_view value = f.value();
  const Analysis a = analyze(value);
  const size_t length = value.size() + (f.tag.empty() ? 0 : 2 + f.tag.size());
  if (!a.multiline && length <= 128) {
    top.simpleKey = true;
    emitScalar(value, f.tag, f.style, Parent::SimpleKey, true, &a);
  } else {
    // Long or multi-line keys take the explicit "? key" form.
    top.simpleKey = false;
    writeIndicator("?", true, false, true);
    emitScalar(value, f.tag, f.style, Parent::ComplexKey, false, &a);
  }
  top.expectValue = true;
}

void YamlEmitter::beginMapping() {
  const Parent p = startNode();
  increaseIndent(false, p);
  open_.push_back(Open{Frame::Mapping});
}

void YamlEmitter::endMapping() {
  popIndent();
  open_.pop_back();
}

void YamlEmitter::emptyMapping() {
  startNode();
  writeIndicator("{", true, true, false);
  writeIndicator("}", false, false, false);
}

void YamlEmitter::beginSequence() {
  const Parent p = startNode();
  increaseIndent(false, p);
  open_.push_back(Open{Frame::Sequence});
}

void YamlEmitter::endSequence() {
  popIndent();
  open_.pop_back();
}

void YamlEmitter::emptySequence() {
  startNode();
  writeIndicator("[", true, true, false);
  writeIndicator("]", false, false, false);
}

std::string YamlEmitter::finish() {
  indent_ = -1;
  writeIndent();
  return std::move(out_);
}

}  // namespace ondrik::codec
