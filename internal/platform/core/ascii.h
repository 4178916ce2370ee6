// ASCII character tests and letter case, the same whatever the locale: a
// byte of 0x80 or above is never a letter, a digit or white space, and keeps
// its case. Free text is lower-cased by lower.h and trimmed by trim.h.
#pragma once

#include <string>
#include <string_view>

namespace ondrik::ascii {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAlpha(char c) { return isUpper(c) || isLower(c); }
constexpr bool isAlnum(char c) { return isAlpha(c) || isDigit(c); }

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool isHex(char c) { return hexValue(c) >= 0; }

// Blank, tab, line feed or carriage return: JSON's white space (RFC 8259).
constexpr bool isBlankOrBreak(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toLower(c);
  return out;
}
inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = toUpper(c);
  return out;
}

// Equal but for the case of ASCII letters.
constexpr bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toLower(a[i]) != toLower(b[i])) return false;
  return true;
}

// At least one byte, every one a decimal digit.
constexpr bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// Every byte below 0x80 (true for the empty text).
constexpr bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// `s` without blanks, tabs and line breaks at its end.
constexpr std::string_view trimRightBlankOrBreak(std::string_view s) {
  while (!s.empty() && isBlankOrBreak(s.back())) s.remove_suffix(1);
  return s;
}

// `s` without blanks, tabs and line breaks at either end.
constexpr std::string_view trimBlankOrBreak(std::string_view s) {
  while (!s.empty() && isBlankOrBreak(s.front())) s.remove_prefix(1);
  return trimRightBlankOrBreak(s);
}

// An HTTP field's optional white space (blanks and tabs) cut from its start,
// and blanks, tabs and the line's break from its end.
constexpr std::string_view trimFieldSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return trimRightBlankOrBreak(s);
}

}  // namespace ondrik::ascii
