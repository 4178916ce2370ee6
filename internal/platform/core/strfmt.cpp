/*
 * Converts between UTF-8 and code points, and builds escaped text and short number forms on top of
 * that. The quoting functions walk a text with decodeRune and advance by the length it reports, so
 * a bad byte costs one step and decoding resumes at the next. The two yes-or-no scans work on raw
 * bytes instead, eight at a time where they can.
 */
#include "internal/platform/core/strfmt.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>

namespace ondrik {

// Needs i < s.size(). len is raised above 1 only once the whole sequence has passed. For C3 A9,
// the lead gives 3, and (3 << 6) | 0x29 is U+00E9 with len 2.
char32_t decodeRune(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  int need;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0xFFFD;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (b & 0x3F);
  }
  // min rejects overlong forms that the lead byte alone does not rule out: E0 80 80 decodes to 0,
  // below 0x800. The upper limit is needed because lead F4 can reach past U+10FFFF.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  len = static_cast<size_t>(need) + 1;
  return r;
}

// r is encoded unchecked, so the caller must not pass a surrogate or a value above U+10FFFF;
// decodeRune returns neither.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Works by exclusion: what no test rejects counts as printable, and quote() writes the rejected
// characters as escapes.
bool isPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;  // C1 controls, no-break space
  if (r == 0xAD) return false;                // soft hyphen
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF)
    return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r == 0xFFFE || r == 0xFFFF) return false;
  if (r >= 0xF0000) return false;
  return r <= 0x10FFFF;
}

namespace {
void appendHex(std::string& out, unsigned v, int digits) {
  static const char* hex = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += hex[(v >> (4 * i)) & 0xF];
}
}  // namespace

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = decodeRune(s, i, len);
    // A genuine U+FFFD in the text has len 3 and is kept as a character; only len 1 marks an
    // invalid byte, whose own value is then shown.
    if (r == 0xFFFD && len == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    i += len;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (isPrintable(r)) {
      appendRune(out, r);
    } else if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      appendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      appendHex(out, r, 4);
    } else {
      out += "\\U";
      appendHex(out, r, 8);
    }
  }
  out += '"';
  return out;
}

bool hasControls(std::string_view s) {
  // Eight bytes at a time past runs that hold no byte below 0x20, no DEL and
  // no C2 lead byte; the rest byte by byte.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto anyZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A byte below 0x20 borrows and sets its top bit, while ~w discards bytes that had it set
    // already. A borrow can mark the next byte wrongly, but only after a real hit.
    const bool below = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
    // This only ends the fast path, because C2 also leads harmless characters such as C2 A9. The
    // byte loop restarts at this block, so a C2 in its last place is still seen with its
    // successor.
    if (below || anyZero(w ^ (kOnes * 0x7F)) || anyZero(w ^ (kOnes * 0xC2))) break;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool isPrintableAscii(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A byte from 0x80, below 0x20, or DEL (0x7F + 1 carries into the top bit).
    if (((w | (w - kOnes * 0x20) | (w + kOnes)) & kHighs) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

std::string escapeControls(std::string_view s) {
  if (!hasControls(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const char32_t r = decodeRune(s, i, len);
    const bool control = r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F && len == 2);
    if (!control) {
      out.append(s.substr(i, len));
    } else {
      // quote() of a lone control character, without its quotes.
      const std::string q = quote(s.substr(i, len));
      // Drops the first and last character of q: an escape byte is quoted in six characters, and
      // the middle four, \x1b, are kept.
      out.append(q, 1, q.size() - 2);
    }
    i += len;
  }
  return out;
}

std::string quoteRune(char32_t r) {
  std::string s;
  appendRune(s, r);
  std::string q = quote(s);
  // quote() escapes the double quote and leaves the single one, the reverse of what a literal in
  // single quotes needs, so both are handled apart.
  if (r == '\'') return "'\\''";
  if (r == '"') return "'\"'";
  std::string out = "'";
  out.append(q, 1, q.size() - 2);
  out += '\'';
  return out;
}

// std::to_chars without a precision yields the shortest digits that read back exactly. For 32 bits
// the value must be narrowed first, or 0.1f would show the extra digits of its double form.
std::string formatG(double v, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::to_chars_result res;
  if (bits == 32)
    res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  else
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is like "-1.2345e+06": split into sign, digits and exponent.
  std::string sign;
  size_t p = 0;
  if (sci[0] == '-') sign = "-", p = 1;
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = p; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exp = std::stoi(sci.substr(e + 1));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The sign was taken from the text, so negative zero gives "-0".
  if (v == 0) return sign + "0";
  // exp is the power of ten of the first digit: 1234567 has exp 6 and becomes "1.234567e+06".
  if (exp < -4 || exp >= 6) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += "0";
    out += std::to_string(a);
    return out;
  }
  std::string out = sign;
  if (exp < 0) {
    // For 0.00012 the digits are "12" and exp is -4, so three zeros follow the point.
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    // 1200 has digits "12" and exp 3, so two zeros are added.
    out += digits + std::string(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // 12.5 has digits "125" and exp 1, so the point goes after two digits.
    out += digits.substr(0, static_cast<size_t>(exp) + 1) + "." + digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

}  // namespace ondrik
