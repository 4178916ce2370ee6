/*
 * Compares the per-character ASCII helpers with the C library over the whole byte range, then runs
 * the text helpers on short strings whose bytes sit just outside the letter ranges. The two tests
 * share no state.
 */
#include <cctype>

#include <gtest/gtest.h>

#include "internal/platform/core/ascii.h"

namespace ondrik {
namespace {

// The C library in the "C" locale (the program never sets another) is the
// reference, for every byte: those of 0x80 and above are nothing and keep
// their case.
TEST(Ascii, EveryByteAsTheCLibraryReadsItInTheCLocale) {
  for (int b = 0; b < 256; ++b) {
    // The C functions take b as 0 to 255, because a negative char passed to them is undefined; the
    // helpers get the same byte as a char.
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    EXPECT_EQ(ascii::isDigit(c), std::isdigit(b) != 0);
    EXPECT_EQ(ascii::isUpper(c), std::isupper(b) != 0);
    EXPECT_EQ(ascii::isLower(c), std::islower(b) != 0);
    EXPECT_EQ(ascii::isAlpha(c), std::isalpha(b) != 0);
    EXPECT_EQ(ascii::isAlnum(c), std::isalnum(b) != 0);
    EXPECT_EQ(ascii::isHex(c), std::isxdigit(b) != 0);
    EXPECT_EQ(ascii::toLower(c), static_cast<char>(std::tolower(b)));
    EXPECT_EQ(ascii::toUpper(c), static_cast<char>(std::toupper(b)));
    // Spelled out because std::isspace also accepts vertical tab and form feed.
    const bool blankOrBreak = b == ' ' || b == '\t' || b == '\n' || b == '\r';
    EXPECT_EQ(ascii::isBlankOrBreak(c), blankOrBreak);
    if (ascii::isHex(c)) {
      const std::string digit(1, c);
      EXPECT_EQ(ascii::hexValue(c), std::stoi(digit, nullptr, 16));
    } else {
      EXPECT_EQ(ascii::hexValue(c), -1);
    }
  }
}

TEST(Ascii, Texts) {
  EXPECT_EQ(ascii::lower("Node-Kind_42 Z@[ \xc3\x89"), "node-kind_42 z@[ \xc3\x89");
  EXPECT_EQ(ascii::upper("node-kind_42 z`{ \xc3\xa9"), "NODE-KIND_42 Z`{ \xc3\xa9");

  EXPECT_TRUE(ascii::equalFold("URN:uuid:", "urn:UUID:"));
  // 0x40 and 0x60 differ only in bit 0x20, as 'A' and 'a' do, so folding by that bit alone would
  // wrongly match them.
  EXPECT_FALSE(ascii::equalFold("@", "`"));
  EXPECT_FALSE(ascii::equalFold("\xc3\x89", "\xc3\xa9"));
  EXPECT_FALSE(ascii::equalFold("inf", "infinity"));

  EXPECT_TRUE(ascii::isDigits("0123456789"));
  EXPECT_FALSE(ascii::isDigits(""));
  EXPECT_FALSE(ascii::isDigits("12a"));

  EXPECT_TRUE(ascii::isAscii(""));
  // The explicit length keeps the bytes after the NUL in the view.
  EXPECT_TRUE(ascii::isAscii(std::string_view("a\0\x7f", 3)));
  EXPECT_FALSE(ascii::isAscii("caf\xc3\xa9"));

  EXPECT_EQ(ascii::trimRightBlankOrBreak("  tok \t\r\n"), "  tok");
  EXPECT_EQ(ascii::trimRightBlankOrBreak("tok\v"), "tok\v");
  EXPECT_EQ(ascii::trimRightBlankOrBreak(" \t\r\n"), "");
}

}  // namespace
}  // namespace ondrik
