/*
 * Exercises error chains and sentinels, the macros that pass a failed Result up to the caller,
 * text quoting and escaping, number formatting, and context cancellation. Most text and number
 * checks are tables of input and expected output, while the error and context tests build small
 * chains and check what survives wrapping, copying or deriving. Each test stands alone.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik {
namespace {

TEST(Errors, WrapKeepsChainAndText) {
  static const Error sentinel = newError("input validation failed");
  Error e = wrap(wrap(sentinel, "inner"), "outer");
  EXPECT_EQ(e.text(), "outer: inner: input validation failed");
  EXPECT_TRUE(is(e, sentinel));
  // Matching goes by the identity of the error, not its text: a fresh error with the same words is
  // a different one.
  EXPECT_FALSE(is(e, newError("input validation failed")));
}

constexpr Sentinel kFirst{[] { return newError("same text"); }};
constexpr Sentinel kSecond{[] { return newError("same text"); }};

TEST(Errors, SentinelsAreOneErrorEach) {
  // Equal addresses show that repeated calls hand out one stored error instead of running the
  // lambda anew.
  EXPECT_EQ(&kFirst.error(), &kFirst.error());
  EXPECT_TRUE(is(wrap(kFirst, "outer"), kFirst));
  EXPECT_FALSE(is(kFirst, kSecond));
  constexpr Sentinel copy = kFirst;
  EXPECT_EQ(copy.error(), kFirst);
  EXPECT_EQ(kFirst.text(), "same text");
}

TEST(Errors, TryMacrosPropagate) {
  auto failing = []() -> Result<int> { return failf("bad {}", 7); };
  auto caller = [&]() -> Result<int> {
    // On failure this returns from the enclosing lambda with the error, so v + 1 is never
    // evaluated.
    TRY_ASSIGN(v, failing());
    return v + 1;
  };
  auto r = caller();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "bad 7");

  // Two on one line, as a macro of a caller would put them.
  auto sum = []() -> Result<int> {
    // Both expansions share one line number, so helper names built from the line alone would
    // collide here.
    TRY_ASSIGN(a, Result<int>(1)); TRY_ASSIGN(b, Result<int>(2));
    return a + b;
  };
  EXPECT_EQ(sum().value(), 3);
}

TEST(Errors, ResultCopiesKeepTheError) {
  // A bool is constructible from a Result<bool>: a copy must not become one.
  const Result<bool> failed = fail(newError("boom"));
  const Result<bool> copy = failed;
  ASSERT_FALSE(copy.has_value());
  EXPECT_EQ(copy.error(), failed.error());
  // Starts with a value so that the assignment has to replace it with the error.
  Result<bool> assigned = true;
  assigned = failed;
  EXPECT_FALSE(assigned.has_value());
}

TEST(Quote, GoStyle) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\x01", "\"\\n\\t\\x01\""},
      {"\xff", "\"\\xff\""},
      {"h\xc3\xa9", "\"h\xc3\xa9\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\x7f", "\"\\x7f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(EscapeControls, OnlyControlCharactersBecomeEscapes) {
  struct Case {
    std::string in, want;
  };
  // C1 controls are two bytes in UTF-8: 0xC2 0x85 decodes to 0x02 << 6 | 0x05 = U+0085 and is
  // escaped, while 0xC2 0xA0 has the same lead byte but stays, so the lead byte alone cannot
  // decide.
  const Case cases[] = {
      {"plain text, \"quotes\" and \\ stay", "plain text, \"quotes\" and \\ stay"},
      {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\a\\x1b[2J"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"next line \xc2\x85 csi \xc2\x9b", "next line \\u0085 csi \\u009b"},
      {"caf\xc3\xa9 \xe2\x82\xac \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0"},  // printable and NBSP kept
      {"\xff invalid kept", "\xff invalid kept"},
      // Longer texts, a control at each place of an eight-byte run and a C1
      // character across two runs.
      {"0123456789abcdef\xc3\xa9\xe2\x82\xac\xff\xfe", "0123456789abcdef\xc3\xa9\xe2\x82\xac\xff\xfe"},
      {"0123456\n89abcdef", "0123456\\n89abcdef"},
      {"01234567\x1f", "01234567\\x1f"},
      {"0123456\xc2\x85" "abcdefgh", "0123456\\u0085abcdefgh"},
      {"0123456\xc2\xa0" "abcdefgh", "0123456\xc2\xa0" "abcdefgh"},
      {"abcdefgh\x7f" "12345678", "abcdefgh\\x7f12345678"},
      {"        ~~~~~~~~ ~", "        ~~~~~~~~ ~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeControls(c.in), c.want) << quote(c.in);
    // A backslash in the input is not doubled, so the output differs from the input exactly when a
    // control was found.
    EXPECT_EQ(hasControls(c.in), c.in != c.want) << quote(c.in);
    const bool printable =
        std::all_of(c.in.begin(), c.in.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
    EXPECT_EQ(isPrintableAscii(c.in), printable) << quote(c.in);
  }
}

TEST(FormatG, ShortestWithExponentSwitch) {
  struct Case {
    double v;
    int bits;
    const char* want;
  } cases[] = {
      {1e6, 64, "1e+06"},       {123456, 64, "123456"}, {0.0001, 64, "0.0001"},
      {0.00001, 64, "1e-05"},   {1.5, 64, "1.5"},       {0, 64, "0"},
      {0.1, 32, "0.1"},         {-2.5, 64, "-2.5"},     {123456789, 64, "1.23456789e+08"},
  };
  // The switch follows the decimal exponent: 123456 (5) and 0.0001 (-4) stay plain, 1e6 (6) and
  // 0.00001 (-5) do not.
  for (const auto& c : cases) EXPECT_EQ(formatG(c.v, c.bits), c.want) << c.v;
}

TEST(Context, CancelWakesSleep) {
  Context ctx = Context::background().withCancel();
  // Derived before the cancel, so the later checks show that cancelling a parent reaches a child
  // that already exists.
  Context child = ctx.withValue(&ctx, nullptr);
  EXPECT_FALSE(child.cancelled());
  ctx.cancel();
  EXPECT_TRUE(child.cancelled());
  // False means the sleep was cut short by cancellation instead of running its full time.
  EXPECT_FALSE(child.sleepFor(std::chrono::seconds(5)));
  EXPECT_TRUE(is(child.err(), ErrCanceled));
}

}  // namespace
}  // namespace ondrik
