// Go-compatible parsing and formatting of flag values.
#include <gtest/gtest.h>

#include <cmath>

#include "internal/platform/cli/flags.h"

namespace ondrik::cli {
namespace {

using namespace std::chrono_literals;

// Digits on one side of the point are enough, so ".5s" and "1.s" both parse, and a sign covers the
// whole value: "-1.5h" is -90 minutes. Both Unicode spellings of mu are accepted. The smallest
// value has a magnitude one above INT64_MAX, so its digits cannot be gathered in a positive
// int64_t and negated afterwards.
TEST(ParseDuration, AcceptsGoForms) {
  const struct {
    const char* in;
    Duration want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"1h30m", 90min},
      {"500ms", 500ms},
      {"-1.5h", -90min},
      {"+5s", 5s},
      {".5s", 500ms},
      {"1.s", 1s},
      {"1.5us", 1500ns},
      {"1.5\xC2\xB5s", 1500ns},      // micro sign
      {"1.5\xCE\xBCs", 1500ns},      // Greek mu
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"9223372036854775807ns", Duration{INT64_MAX}},
      {"-9223372036854775808ns", Duration{INT64_MIN}},
  };
  for (const auto& c : cases) {
    auto r = parseDuration(c.in);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().text();
    EXPECT_EQ(r->count(), c.want.count()) << c.in;
  }
}

// Three texts are told apart: a malformed or too large number, a number without a unit, and an
// unknown unit. Bytes outside ASCII are quoted as \x escapes, so é appears as \xc3\xa9. Overflow
// counts as invalid: 3000000h is 1.08e19 ns, above the int64_t limit of about 9.22e18, and
// 9223372036854775808ns is one too many without a minus sign.
TEST(ParseDuration, RejectsWithGoTexts) {
  const struct {
    const char* in;
    const char* err;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"x", "time: invalid duration \"x\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"10", "time: missing unit in duration \"10\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"3\xC3\xA9s", "time: unknown unit \"\\xc3\\xa9s\" in duration \"3\\xc3\\xa9s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"100000000000000000000ns", "time: invalid duration \"100000000000000000000ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const auto& c : cases) {
    auto r = parseDuration(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().text(), c.err);
  }
}

// Below one second a single unit is used, with a fraction if needed: 1500 ns is "1.5µs", written
// with the micro sign and not the Greek letter. From one second up, leading zero units are left
// out but lower ones stay, so 90 minutes is "1h30m0s" and 61.5 s is "1m1.5s". INT64_MIN has no
// positive counterpart in int64_t, so its last digit, 8, checks that the magnitude is not formed
// by plain negation.
TEST(FormatDuration, MatchesGo) {
  const struct {
    Duration in;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5\xC2\xB5s"},
      {500ms, "500ms"},
      {1s, "1s"},
      {90min, "1h30m0s"},
      {-90min, "-1h30m0s"},
      {61s + 500ms, "1m1.5s"},
      {Duration{INT64_MAX}, "2562047h47m16.854775807s"},
      {Duration{INT64_MIN}, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.in), c.want) << c.in.count();
}

// The prefix picks the base: "0x1F" is 31, "0b101" is 5, and a bare leading zero means octal, so
// "010" is 8 and "09" is a syntax error. An underscore may stand between digits, but not in front
// or doubled. Well-formed digits that do not fit give "value out of range" instead of "invalid
// syntax".
TEST(ParseInt, GoBasePrefixesAndErrors) {
  const struct {
    const char* in;
    // Width of the signed range the value must fit: 2147483648 passes at 64 bits but is one too
    // large at 32.
    int bits;
    // Not looked at when err is set; the rows that fail carry 0.
    int64_t want;
    const char* err;  // null when it parses
  } cases[] = {
      {"42", 64, 42, nullptr},
      {"-5", 64, -5, nullptr},
      {"+5", 64, 5, nullptr},
      {"0x1F", 64, 31, nullptr},
      {"010", 64, 8, nullptr},
      {"0o17", 64, 15, nullptr},
      {"0b101", 64, 5, nullptr},
      {"1_000", 64, 1000, nullptr},
      {"0", 64, 0, nullptr},
      {"9223372036854775807", 64, INT64_MAX, nullptr},
      {"-9223372036854775808", 64, INT64_MIN, nullptr},
      {"2147483647", 32, 2147483647, nullptr},
      {"", 64, 0, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"x", 64, 0, "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"-", 64, 0, "strconv.ParseInt: parsing \"-\": invalid syntax"},
      {"1.5", 64, 0, "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"_1", 64, 0, "strconv.ParseInt: parsing \"_1\": invalid syntax"},
      {"1__0", 64, 0, "strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"09", 64, 0, "strconv.ParseInt: parsing \"09\": invalid syntax"},
      {"9223372036854775808", 64, 0, "strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
      {"99999999999999999999", 64, 0, "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"2147483648", 32, 0, "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {"-2147483649", 32, 0, "strconv.ParseInt: parsing \"-2147483649\": value out of range"},
  };
  for (const auto& c : cases) {
    auto r = parseInt(c.in, c.bits);
    if (c.err == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.in;
    } else {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().text(), c.err);
    }
  }
}

// The accepted spellings form a fixed list. Case is not folded and blanks are not trimmed, so
// "tRUE" and " true" fail, and the message repeats the input as given.
TEST(ParseBool, GoSpellings) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_TRUE(parseBool(t).value()) << t;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_FALSE(parseBool(f).value()) << f;
  for (const char* bad : {"", "yes", "tRUE", " true"}) {
    auto r = parseBool(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text(), std::string("strconv.ParseBool: parsing \"") + bad + "\": invalid syntax");
  }
}

// Underflow and overflow differ: "1e-400" quietly becomes 0, while "1e999" is out of range. A
// hexadecimal number needs a p exponent, so "0x1p-2" is 1 × 2^-2 = 0.25 and "0x1" is a syntax
// error.
TEST(ParseFloat, GoSyntax) {
  const struct {
    const char* in;
    double want;
  } good[] = {{"1.5", 1.5}, {"-2", -2}, {"1e3", 1000}, {".5", 0.5}, {"5.", 5}, {"1_000.5", 1000.5},
              {"0x1p-2", 0.25}, {"1e-400", 0}};
  for (const auto& c : good) {
    auto r = parseFloat(c.in);
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().text();
    EXPECT_DOUBLE_EQ(*r, c.want) << c.in;
  }
  EXPECT_TRUE(std::isinf(parseFloat("inf").value()));
  EXPECT_LT(parseFloat("-Infinity").value(), 0);
  // NaN is unequal even to itself, so it cannot be checked with an equality like the values above.
  EXPECT_TRUE(std::isnan(parseFloat("NaN").value()));
  for (const char* bad : {"", "x", "1e", "0x1", "1.2.3", "+nan", "1_", "infx", " 1"}) {
    auto r = parseFloat(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().text(), std::string("strconv.ParseFloat: parsing \"") + bad + "\": invalid syntax");
  }
  EXPECT_EQ(parseFloat("1e999").error().text(), "strconv.ParseFloat: parsing \"1e999\": value out of range");
}

// Both kinds drop their default on the first set and append on later ones. They differ in
// splitting: the slice reads its argument as a CSV record, so "c,d" in quotes stays one element,
// while the array keeps "k=v,w" whole.
TEST(FlagValues, SliceSplitsCsvAndArrayKeepsWholeValues) {
  FlagSet fs;
  auto tags = fs.addStringSlice("tags", {"default"}, "");
  auto labels = fs.addStringArray("label", {"x"}, "");
  Flag& t = *fs.lookup("tags");
  Flag& l = *fs.lookup("label");
  EXPECT_EQ(t.defValue(), "[default]");
  ASSERT_TRUE(t.set("a,b").has_value());
  ASSERT_TRUE(t.set("\"c,d\",e").has_value());
  EXPECT_EQ(*tags, (std::vector<std::string>{"a", "b", "c,d", "e"}));  // default replaced, then added to
  ASSERT_TRUE(l.set("k=v,w").has_value());
  ASSERT_TRUE(l.set("z").has_value());
  EXPECT_EQ(*labels, (std::vector<std::string>{"k=v,w", "z"}));

  FlagSet empty;
  auto e = empty.addStringSlice("e", {"d"}, "");
  // An empty argument gives an empty list, not a list with one empty string, and it still replaces
  // the default.
  ASSERT_TRUE(empty.lookup("e")->set("").has_value());
  EXPECT_TRUE(e->empty());

  // Columns count from 1: the stray quote in a"b is the second character. In the unclosed "abc
  // below, the four characters run out and the error points just past them, at column 5.
  auto bare = t.set("a\"b");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().text(), "parse error on line 1, column 2: bare \" in non-quoted field");
  auto open = t.set("\"abc");
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().text(), "parse error on line 1, column 5: extraneous or missing \" in quoted-field");
}

// defValue gives the display text, not the input form. A list is written as a CSV record in
// brackets, so an element is quoted when it holds a comma ("d,e") but not for a blank (b c).
TEST(FlagValues, DisplayForms) {
  FlagSet fs;
  fs.addDuration("d", std::chrono::minutes(90), "");
  fs.addFloat64("f", 0.5, "");
  fs.addBool("b", true, "");
  fs.addStringSlice("s", {"a", "b c", "d,e"}, "");
  EXPECT_EQ(fs.lookup("d")->defValue(), "1h30m0s");
  EXPECT_EQ(fs.lookup("f")->defValue(), "0.5");
  EXPECT_EQ(fs.lookup("b")->defValue(), "true");
  EXPECT_EQ(fs.lookup("s")->defValue(), "[a,b c,\"d,e\"]");
}

}  // namespace
}  // namespace ondrik::cli
