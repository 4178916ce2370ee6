/*
 * Checks lower-casing through tables and single values: lowerText takes whole UTF-8 strings,
 * lowerRune one code point at a time. The string rows also fix how malformed input comes out, as
 * U+FFFD in place of the bad bytes.
 */
#include <gtest/gtest.h>

#include "internal/platform/core/lower.h"

namespace ondrik {
namespace {

TEST(LowerText, UnicodeSimpleMappingWhateverTheLocale) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // The literal "A\xff" "B\xc3" is split because B is a hex digit and would otherwise join the
  // \xff escape.
  const Case cases[] = {
      {"ASCII", "Node-Kind_42 Z@[", "node-kind_42 z@["},
      {"Latin-1", "ÉCOLE Ÿ Þ", "école ÿ þ"},
      {"Greek, no final form", "ΣΊΣΥΦΟΣ", "σίσυφοσ"},
      {"Cyrillic", "ПРИВЕТ Ё Ѐ", "привет ё ѐ"},
      {"capital I with dot above, one character", "İSTANBUL", "istanbul"},
      {"Kelvin and Angstrom signs", "\u212A\u212B", "k\u00E5"},
      {"capitals and small letters alternating", "ĀāĂ Ǆǅǆ", "āāă ǆǆǆ"},
      {"capital sharp s", "\u1E9E", "ß"},
      {"outside the basic plane", "\U00010400\U0001E900", "\U00010428\U0001E922"},
      {"no case or already small", "ß日本 ŉ", "ß日本 ŉ"},
      {"invalid bytes", "A\xff" "B\xc3", "a\uFFFDb\uFFFD"},
      {"overlong and surrogate forms, one per byte", "\xc0\x80|\xed\xa0\x80", "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(lowerText(c.in), c.want) << c.name;
}

TEST(LowerText, RuneEdges) {
  // Full Unicode lower-casing gives i plus a combining dot here; the simple mapping must stay one
  // code point.
  EXPECT_EQ(lowerRune(0x0130), U'i');
  EXPECT_EQ(lowerRune(0x03A3), 0x03C3u);
  EXPECT_EQ(lowerRune(0x03C2), 0x03C2u);  // final sigma stays
  EXPECT_EQ(lowerRune(0x00DF), 0x00DFu);
  EXPECT_EQ(lowerRune(0x0000), 0x0000u);
  EXPECT_EQ(lowerRune(0x10FFFF), 0x10FFFFu);
  EXPECT_EQ(lowerRune(0xFFFD), 0xFFFDu);
}

}  // namespace
}  // namespace ondrik
