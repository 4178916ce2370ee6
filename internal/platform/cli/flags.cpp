/*
 * Turns command-line text into typed flag values and formats defaults as text for display. Parsing
 * and printing follow Go's conventions for numbers, durations and CSV lists, so spellings and
 * error texts match Go's. A FlagSet add method creates a Flag, stores its default both as a value
 * and as display text, and returns a handle pointing at that Flag and its value. Flag::set later
 * picks a parser by kind and overwrites the same value, so the handle sees the result. List flags
 * also depend on the changed mark, which separates the first occurrence from later ones.
 */
#include "internal/platform/cli/flags.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::cli {
namespace {

// The callers pass num as it was typed, sign and underscores included, so the message shows the
// user's own text and not a trimmed remainder.
Error numError(std::string_view fn, std::string_view num, std::string_view what) {
  std::string text = "strconv.";
  text += fn;
  text += ": parsing ";
  text += quote(num);
  text += ": ";
  text += what;
  return newError(std::move(text));
}

// Underscores may only separate digits (or follow a base prefix).
bool underscoreOK(std::string_view s) {
  // The variable saw holds the class of the previous character: '^' at the start, '0' for a digit
  // or base prefix, '_' for an underscore, '!' for anything else. An underscore needs '0' before
  // it, and whatever follows it must be a digit. So "1_000" and "0x_1f" pass, while "_1", "1__0"
  // and "1_" fail.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  const char prefix = s.size() >= 2 && s[0] == '0' ? ascii::toLower(s[1]) : 0;
  if (prefix == 'b' || prefix == 'o' || prefix == 'x') {
    i = 2;
    // Counting the prefix as a digit is what allows an underscore right after it, as in "0b_101".
    saw = '0';
    hex = prefix == 'x';
  }
  for (; i < s.size(); ++i) {
    if (ascii::isDigit(s[i]) || (hex && ascii::isHex(s[i]))) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // In floats this rejects an underscore before a point or an exponent letter, as in "1_.5".
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Carries no text, because the digits parser sees the input without its sign; parseInt builds the
// error from the whole input.
enum class UintStatus { Ok, Syntax, Range };

// Unsigned part of a base-0 integer: the digits after any sign.
UintStatus parseUintBase0(std::string_view s, int bitSize, uint64_t& out) {
  // A lone "+" or "-" ends here, since parseInt has already removed the sign.
  if (s.empty()) return UintStatus::Syntax;
  const std::string_view s0 = s;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix counts only with at least one character after it. "0x" is therefore read as octal
    // and fails on the 'x', while a plain "0" leaves no digits for the loop and gives 0. "010" is
    // octal too and gives 8.
    const char prefix = s.size() >= 3 ? ascii::toLower(s[1]) : 0;
    if (prefix == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (prefix == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (prefix == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  // Shifting a 64-bit value by 64 is undefined, so that width takes its maximum directly. For 32
  // bits the result is 4294967295, the unsigned limit; parseInt applies the narrower signed one.
  const uint64_t maxVal = bitSize == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bitSize) - 1;
  // The smallest n for which n * base no longer fits in 64 bits. It is compared before the
  // multiplication, because a wrapped product could look like a valid small number.
  const uint64_t cutoff = std::numeric_limits<uint64_t>::max() / base + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (ascii::isDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (ascii::isAlpha(c)) {
      // Letters go on from 10, so 'F' gives 15 and 'g' gives 16; the comparison with the base
      // below then rejects those that are no digit in it.
      d = static_cast<unsigned>(ascii::toLower(c) - 'a' + 10);
    } else {
      return UintStatus::Syntax;
    }
    if (d >= base) return UintStatus::Syntax;
    if (n >= cutoff) return UintStatus::Range;
    n *= base;
    const uint64_t n1 = n + d;
    // The first test catches an addition that wraps at 64 bits, the second a value too large for a
    // smaller bitSize.
    if (n1 < n || n1 > maxVal) return UintStatus::Range;
    n = n1;
  }
  // Checked against the text with its prefix still on, since an underscore may directly follow the
  // prefix. A range failure in the loop returns before this point.
  if (underscores && !underscoreOK(s0)) return UintStatus::Syntax;
  out = n;
  return UintStatus::Ok;
}

// Checks the syntax of a Go floating-point literal as ParseFloat reads it.
bool floatSyntaxOK(std::string_view s) {
  size_t i = 0;
  // Infinity and NaN, in any letter case.
  {
    // A sign is allowed before an infinity but not before NaN: "-inf" passes and "+nan" goes on to
    // fail as a number.
    std::string_view t = s;
    bool sign = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1), sign = true;
    if (ascii::equalFold(t, "inf") || ascii::equalFold(t, "infinity")) return true;
    if (!sign && ascii::equalFold(t, "nan")) return true;
  }
  bool underscores = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool hex = false;
  // Needs a character after the "0x"; a bare "0x" is scanned as the digit 0 and rejected for the
  // 'x' left over.
  if (i + 2 < s.size() && s[i] == '0' && ascii::toLower(s[i + 1]) == 'x') {
    hex = true;
    i += 2;
  }
  bool sawdot = false, sawdigits = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      // A second point ends the mantissa, and the final length check then rejects the text, as
      // with "1.2.3".
      if (sawdot) break;
      sawdot = true;
      continue;
    }
    if (ascii::isDigit(c) || (hex && ascii::isHex(c))) {
      sawdigits = true;
      continue;
    }
    break;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." does not.
  if (!sawdigits) return false;
  const char expChar = hex ? 'p' : 'e';
  if (i < s.size() && ascii::toLower(s[i]) == expChar) {
    ++i;
    if (i >= s.size()) return false;
    if (s[i] == '+' || s[i] == '-') ++i;
    if (i >= s.size() || !ascii::isDigit(s[i])) return false;
    for (; i < s.size() && (ascii::isDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') underscores = true;
    }
  } else if (hex) {
    return false;  // a hexadecimal float needs its exponent
  }
  // Everything must have been consumed, so trailing text such as the "x" in "1.5x" is a syntax
  // error.
  if (i != s.size()) return false;
  if (underscores && !underscoreOK(s)) return false;
  return true;
}

// Quoting as Go's time package does it: non-ASCII and control bytes as \xHH.
std::string timeQuote(std::string_view s) {
  static const char hexd[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += hexd[c >> 4];
      out += hexd[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// 2^63 is the magnitude of the smallest int64 and one more than the largest. parseDuration works
// on unsigned magnitudes up to this bound and rejects the exact bound for positive values at the
// end.
constexpr uint64_t kMaxDur = uint64_t{1} << 63;

Error invalidDuration(std::string_view orig) { return newError("time: invalid duration " + timeQuote(orig)); }

// Nanoseconds per unit, with 0 for an unknown unit. Microseconds have three spellings, because the
// micro sign (U+00B5) and the Greek mu (U+03BC) look alike but differ in bytes.
uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return uint64_t{60} * 1000000000;
  if (u == "h") return uint64_t{3600} * 1000000000;
  return 0;
}

// One CSV record as Go's encoding/csv reads it with its default settings.
Result<std::vector<std::string>> readCsvRecord(std::string_view s) {
  std::vector<std::string> out;
  // Empty lines before the record are skipped.
  size_t line = 1;
  while (!s.empty() && (s[0] == '\n' || (s.size() >= 2 && s[0] == '\r' && s[1] == '\n'))) {
    s.remove_prefix(s[0] == '\n' ? 1 : 2);
    ++line;
  }
  // Empty text gives no fields at all, not one empty field.
  if (s.empty()) return out;
  auto parseError = [&](size_t ln, size_t col, std::string_view what) {
    return fail(newError(fmt::format("parse error on line {}, column {}: {}", ln, col, what)));
  };
  size_t i = 0;
  size_t col = 1;
  const size_t startLine = line;
  for (;;) {
    // The end of the text also starts an unquoted field, so a trailing comma yields a last empty
    // one: "a," gives "a" and "".
    if (i >= s.size() || s[i] != '"') {
      // Unquoted field up to the next comma or the end of the line.
      size_t j = i;
      while (j < s.size() && s[j] != ',' && s[j] != '\n') ++j;
      std::string_view field = s.substr(i, j - i);
      if (j >= s.size() || s[j] == '\n') {
        if (!field.empty() && field.back() == '\r') field.remove_suffix(1);
      }
      // The column is that of the quote itself. For a,b"c the second field starts at column 3 and
      // the quote is at offset 1 in it, giving column 4.
      if (auto q = field.find('"'); q != std::string_view::npos) return parseError(line, col + q, "bare \" in non-quoted field");
      out.emplace_back(field);
      if (j < s.size() && s[j] == ',') {
        col += (j - i) + 1;
        i = j + 1;
        continue;
      }
      // One record is the limit: text after its line end is not read.
      return out;
    }
    // Quoted field: "" is a quote; it may span lines.
    std::string field;
    ++i;
    ++col;
    for (;;) {
      const size_t q = s.find('"', i);
      if (q == std::string_view::npos) {
        // No closing quote is left. The rest is walked only to bring line and column to the end of
        // the text, which the error reports.
        for (; i < s.size(); ++i) {
          field += s[i];
          if (s[i] == '\n') ++line, col = 1;
          else ++col;
        }
        (void)startLine;
        return parseError(line, col, "extraneous or missing \" in quoted-field");
      }
      for (; i < q; ++i) {
        field += s[i];
        if (s[i] == '\n') ++line, col = 1;
        else ++col;
      }
      i = q + 1;
      ++col;
      // A doubled quote stands for one quote and the field goes on, so "a""b" in the input becomes
      // a"b.
      if (i < s.size() && s[i] == '"') {
        field += '"';
        ++i;
        ++col;
        continue;
      }
      if (i < s.size() && s[i] == ',') {
        out.push_back(std::move(field));
        ++i;
        ++col;
        break;
      }
      if (i >= s.size() || s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] == '\n'))) {
        out.push_back(std::move(field));
        return out;
      }
      // A closing quote must be followed by a comma or the end of the record. The column has
      // already moved past the quote, so one is taken off to point at it.
      return parseError(line, col - 1, "extraneous or missing \" in quoted-field");
    }
  }
}

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// Go's csv.Writer for one record, without the final line end.
std::string writeCsvRecord(const std::vector<std::string>& rec) {
  std::string out;
  for (size_t k = 0; k < rec.size(); ++k) {
    if (k) out += ',';
    const std::string& f = rec[k];
    bool needQuotes = false;
    // An empty field is written as nothing between its commas, without quotes.
    if (!f.empty()) {
      if (f == "\\.") needQuotes = true;
      else if (f.find_first_of(",\"\r\n") != std::string::npos) needQuotes = true;
      else {
        size_t len;
        // The first character is decoded as a rune, not tested as a byte, because spaces such as
        // U+3000 take several bytes.
        needQuotes = isSpaceRune(decodeRune(f, 0, len));
      }
    }
    if (!needQuotes) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += "\"\"";
      else out += c;
    }
    out += '"';
  }
  return out;
}

// The display form of a list default. Quoting keeps the boundaries visible: the values a and b
// give [a,b], while the single value a,b gives ["a,b"].
std::string listString(const std::vector<std::string>& v) {
  std::string out = "[";
  out += writeCsvRecord(v);
  out += ']';
  return out;
}

}  // namespace

Result<int64_t> parseInt(std::string_view s, int bitSize) {
  const std::string_view s0 = s;
  if (s.empty()) return fail(numError("ParseInt", s0, "invalid syntax"));
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  const UintStatus st = parseUintBase0(s, bitSize, un);
  if (st == UintStatus::Syntax) return fail(numError("ParseInt", s0, "invalid syntax"));
  if (st == UintStatus::Range) return fail(numError("ParseInt", s0, "value out of range"));
  // The negative side reaches one further than the positive. With 32 bits the cutoff is
  // 2147483648, so "-2147483648" is accepted and "2147483648" is out of range.
  const uint64_t cutoff = uint64_t{1} << (bitSize - 1);
  if (!neg && un >= cutoff) return fail(numError("ParseInt", s0, "value out of range"));
  if (neg && un > cutoff) return fail(numError("ParseInt", s0, "value out of range"));
  // Negated while still unsigned, because the magnitude 2^63 has no positive int64 to negate.
  if (neg) return static_cast<int64_t>(0 - un);
  return static_cast<int64_t>(un);
}

// Only these exact spellings count; "tRUE", "yes" and an empty text are syntax errors.
Result<bool> parseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return fail(numError("ParseBool", s, "invalid syntax"));
}

Result<double> parseFloat(std::string_view s) {
  // The syntax is checked first because strtod is more lenient: it skips leading blanks, stops
  // quietly at trailing text and takes hexadecimal floats without an exponent.
  if (!floatSyntaxOK(s)) return fail(numError("ParseFloat", s, "invalid syntax"));
  std::string clean;
  clean.reserve(s.size());
  // strtod would stop at an underscore, so they are dropped once their placement has been checked.
  for (char c : s)
    if (c != '_') clean += c;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(clean.c_str(), &end);
  // strtod returns an infinity on overflow as well. "1e400" is thus reported as out of range,
  // while "-Inf" is a valid value.
  if (std::isinf(v)) {
    // Only an explicit infinity is not an overflow.
    const bool literalInf = clean.find_first_of("iI") != std::string::npos && clean.find_first_of("xX") == std::string::npos;
    if (!literalInf) return fail(numError("ParseFloat", s, "value out of range"));
  }
  return v;
}

Result<Duration> parseDuration(std::string_view s) {
  const std::string_view orig = s;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, with or without a sign.
  if (s == "0") return Duration{0};
  if (s.empty()) return fail(invalidDuration(orig));
  // Each round takes one number and its unit off the front and adds it to d. For "-1.5h", v is 1,
  // f is 5 and scale is 10; the hour gives 3600000000000 and the fraction 1800000000000
  // nanoseconds, and the sign is applied at the end.
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || ascii::isDigit(s[0]))) return fail(invalidDuration(orig));
    // Integer part.
    size_t i = 0;
    for (; i < s.size() && ascii::isDigit(s[i]); ++i) {
      if (v > kMaxDur / 10) return fail(invalidDuration(orig));
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kMaxDur) return fail(invalidDuration(orig));
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction.
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && ascii::isDigit(s[j]); ++j) {
        // Fraction digits beyond what f can hold are skipped, not rejected: they lose precision
        // but do not make the duration invalid. Scale stops growing with f, so the two stay in
        // step.
        if (overflow) continue;
        if (f > (kMaxDur - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kMaxDur) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Rejects a point with no digit on either side, as in ".s".
    if (!pre && !post) return fail(invalidDuration(orig));
    // Unit.
    size_t k = 0;
    while (k < s.size() && s[k] != '.' && !ascii::isDigit(s[k])) ++k;
    // The unit runs up to the next digit or point, so "1h30m" splits after the "h". An empty unit
    // means the text ended or a second point followed, as in "10" or "1.5.2s".
    if (k == 0) return fail(newError("time: missing unit in duration " + timeQuote(orig)));
    const std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    const uint64_t unit = unitOf(u);
    if (unit == 0)
      return fail(newError("time: unknown unit " + timeQuote(u) + " in duration " + timeQuote(orig)));
    // Checked by division before the multiplication, which could otherwise wrap to a small value.
    if (v > kMaxDur / unit) return fail(invalidDuration(orig));
    v *= unit;
    if (f > 0) {
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kMaxDur) return fail(invalidDuration(orig));
    }
    d += v;
    if (d > kMaxDur) return fail(invalidDuration(orig));
  }
  // A magnitude of exactly 2^63 is valid here and becomes the smallest int64; the next line
  // refuses it for positive values.
  if (neg) return Duration{static_cast<int64_t>(0 - d)};
  if (d > kMaxDur - 1) return fail(invalidDuration(orig));
  return Duration{static_cast<int64_t>(d)};
}

namespace {

// Writes the fraction v/10^prec backwards into buf ending at w, without
// trailing zeros (and without the point when the fraction is zero).
size_t fmtFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come out last first, so zeros are skipped until the first other digit. The reference v
  // is left holding the whole part for the caller: 1500 with prec 3 writes ".5" and leaves 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t fmtInt(char* buf, size_t w, uint64_t v) {
  // The loop below would write nothing for zero.
  if (v == 0) {
    buf[--w] = '0';
  } else {
    while (v > 0) {
      buf[--w] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  }
  return w;
}

}  // namespace

std::string formatDuration(Duration dur) {
  // Filled from the end, with w at the first used byte. The longest text,
  // "-2562047h47m16.854775808s", takes 25 bytes.
  char buf[32];
  size_t w = sizeof buf;
  const int64_t d = dur.count();
  uint64_t u = static_cast<uint64_t>(d);
  const bool neg = d < 0;
  // Unsigned negation also works for the smallest int64, whose magnitude does not fit the signed
  // type.
  if (neg) u = 0 - u;
  // Below one second a smaller unit is chosen so that the number before it is at least 1, as in
  // "1.5µs".
  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    // Reserves the byte before the 's' for the unit's first letter; for a zero duration it takes
    // the digit instead, giving "0s".
    --w;
    if (u == 0) {
      buf[w] = '0';
      return std::string(buf + w, sizeof buf - w);
    } else if (u < 1000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      --w;  // the micro sign takes two bytes
      buf[w] = '\xC2';
      buf[w + 1] = '\xB5';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = fmtFrac(buf, w, u, prec);
    w = fmtInt(buf, w, u);
  } else {
    buf[--w] = 's';
    // Must come before the seconds are printed, since it reduces u from nanoseconds to whole
    // seconds. For 90 minutes u is then 5400: "0s" is written, then "30m" from 90, then "1h",
    // giving "1h30m0s".
    w = fmtFrac(buf, w, u, 9);
    w = fmtInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = fmtInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = fmtInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

// --- Flag ----------------------------------------------------------------

namespace {
// Only the starting kind: the string and list add methods replace it with their kind argument, and
// setChoices with Choice.
ValueKind kindOfType(FlagKind kind) {
  switch (kind) {
    case FlagKind::String: return ValueKind::Text;
    case FlagKind::Bool: return ValueKind::Bool;
    case FlagKind::Int:
    case FlagKind::Int64:
    case FlagKind::Float64: return ValueKind::Number;
    case FlagKind::Duration: return ValueKind::Duration;
    case FlagKind::StringSlice:
    case FlagKind::StringArray: return ValueKind::List;
  }
  return ValueKind::Text;
}
}  // namespace

Flag::Flag(FlagKind kind, std::string name, std::string usage)
    : kind_(kind), valueKind_(kindOfType(kind)), name_(std::move(name)), usage_(std::move(usage)) {}

std::string_view Flag::typeName() const {
  switch (kind_) {
    case FlagKind::String: return "string";
    case FlagKind::Bool: return "bool";
    case FlagKind::Int: return "int";
    case FlagKind::Int64: return "int64";
    case FlagKind::Float64: return "float64";
    case FlagKind::Duration: return "duration";
    case FlagKind::StringSlice: return "stringSlice";
    case FlagKind::StringArray: return "stringArray";
  }
  return "";
}

Result<void> Flag::set(std::string_view text) {
  switch (kind_) {
    case FlagKind::String:
      str_.assign(text);
      break;
    case FlagKind::Bool: {
      TRY_ASSIGN(v, parseBool(text));
      b_ = v;
      break;
    }
    case FlagKind::Int: {
      // Parsed with 32 bits, so a larger number is a range error here and is not cut short by the
      // cast to int.
      TRY_ASSIGN(v, parseInt(text, 32));
      i_ = static_cast<int>(v);
      break;
    }
    case FlagKind::Int64: {
      TRY_ASSIGN(v, parseInt(text, 64));
      i64_ = v;
      break;
    }
    case FlagKind::Float64: {
      TRY_ASSIGN(v, parseFloat(text));
      f_ = v;
      break;
    }
    case FlagKind::Duration: {
      TRY_ASSIGN(v, parseDuration(text));
      d_ = v;
      break;
    }
    case FlagKind::StringSlice: {
      // With a default of x, the occurrences "a,b" and "c" leave a, b and c. An empty first
      // occurrence leaves an empty list, whereas for a StringArray it leaves one empty string.
      TRY_ASSIGN(rec, readCsvRecord(text));
      // The first occurrence replaces the default; later ones add to it.
      if (!changed_) list_.clear();
      for (auto& r : rec) list_.push_back(std::move(r));
      break;
    }
    case FlagKind::StringArray:
      if (!changed_) list_.clear();
      list_.emplace_back(text);
      break;
  }
  // Set after the switch, because the list cases read the old mark to know whether the default is
  // still in place.
  changed_ = true;
  return ok();
}

// --- FlagSet -------------------------------------------------------------

Flag& FlagSet::add(FlagKind kind, std::string_view name, std::string_view usage) {
  // Each Flag has its own allocation, so the pointers held by FlagRef handles survive growth of
  // the vector. Names are not checked for duplicates; lookup returns the one declared first.
  flags_.push_back(std::make_unique<Flag>(kind, std::string(name), std::string(usage)));
  return *flags_.back();
}

Flag* FlagSet::lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::lookupShorthand(char c) const {
  // '\0' marks a flag without a shorthand, so searching for it would match the first such flag.
  if (c == '\0') return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand() == c) return f.get();
  return nullptr;
}

BoolFlag FlagSet::addHelp(std::string_view usage) {
  Flag& f = add(FlagKind::Bool, "help", usage);
  f.shorthand_ = 'h';
  f.defValue_ = "false";
  return {f, f.b_};
}

StringFlag FlagSet::addString(std::string_view name, std::string def, std::string_view usage, ValueKind kind) {
  Flag& f = add(FlagKind::String, name, usage);
  f.valueKind_ = kind;
  // The display text is taken before def is moved into the value; the other order would read a
  // moved-from string. The list versions below keep the same order.
  f.defValue_ = def;
  f.str_ = std::move(def);
  return {f, f.str_};
}
BoolFlag FlagSet::addBool(std::string_view name, bool def, std::string_view usage) {
  Flag& f = add(FlagKind::Bool, name, usage);
  f.b_ = def;
  f.defValue_ = def ? "true" : "false";
  return {f, f.b_};
}
IntFlag FlagSet::addInt(std::string_view name, int def, std::string_view usage) {
  Flag& f = add(FlagKind::Int, name, usage);
  f.i_ = def;
  f.defValue_ = std::to_string(def);
  return {f, f.i_};
}
Int64Flag FlagSet::addInt64(std::string_view name, int64_t def, std::string_view usage) {
  Flag& f = add(FlagKind::Int64, name, usage);
  f.i64_ = def;
  f.defValue_ = std::to_string(def);
  return {f, f.i64_};
}
Float64Flag FlagSet::addFloat64(std::string_view name, double def, std::string_view usage) {
  Flag& f = add(FlagKind::Float64, name, usage);
  f.f_ = def;
  f.defValue_ = formatG(def);
  return {f, f.f_};
}
DurationFlag FlagSet::addDuration(std::string_view name, Duration def, std::string_view usage) {
  Flag& f = add(FlagKind::Duration, name, usage);
  f.d_ = def;
  // The default is shown in the form parseDuration reads back, for example "1h30m0s" for 90
  // minutes.
  f.defValue_ = formatDuration(def);
  return {f, f.d_};
}
ListFlag FlagSet::addStringSlice(std::string_view name, std::vector<std::string> def, std::string_view usage,
                                 ValueKind kind) {
  Flag& f = add(FlagKind::StringSlice, name, usage);
  f.valueKind_ = kind;
  f.defValue_ = listString(def);
  f.list_ = std::move(def);
  return {f, f.list_};
}
ListFlag FlagSet::addStringArray(std::string_view name, std::vector<std::string> def, std::string_view usage,
                                 ValueKind kind) {
  Flag& f = add(FlagKind::StringArray, name, usage);
  f.valueKind_ = kind;
  // Shown as a CSV record like a slice, although set never splits an array's text; the quotes show
  // which commas belong to a value.
  f.defValue_ = listString(def);
  f.list_ = std::move(def);
  return {f, f.list_};
}

}  // namespace ondrik::cli
