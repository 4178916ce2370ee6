/*
 * Checks how ParseFormat turns user text into a Format, what its error says, and how String names
 * a Format value.
 */
#include <gtest/gtest.h>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {
namespace {

TEST(ParseFormat, NamesAndErrors) {
  struct Case {
    const char* raw;
    std::optional<Format> want;
    const char* err;
  } cases[] = {
      {"json", FormatJSON, nullptr},
      {" JSON\t", FormatJSON, nullptr},
      {"Yaml", FormatYAML, nullptr},
      {"text", FormatText, nullptr},
      {"\xc2\xa0text\xe3\x80\x80", FormatText, nullptr},
      {"", std::nullopt, "unknown output format \"\"; expected text|json|yaml"},
      {"xml ", std::nullopt, "unknown output format \"xml \"; expected text|json|yaml"},
      {"ja\"son", std::nullopt, "unknown output format \"ja\\\"son\"; expected text|json|yaml"},
      {"tab\x01", std::nullopt, "unknown output format \"tab\\x01\"; expected text|json|yaml"},
  };
  // An empty want marks a failing case, where only the error text counts. Surrounding white space,
  // including U+00A0 and U+3000, and letter case do not matter for a match, yet the error quotes
  // the input untrimmed and escaped, as with "xml ".
  for (const auto& c : cases) {
    auto r = ParseFormat(c.raw);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.raw;
      EXPECT_EQ(*r, *c.want) << c.raw;
    } else {
      ASSERT_FALSE(r.has_value()) << c.raw;
      EXPECT_EQ(r.error().text(), c.err);
    }
  }
  EXPECT_EQ(String(FormatText), "text");
  EXPECT_EQ(String(FormatJSON), "json");
  EXPECT_EQ(String(FormatYAML), "yaml");
  EXPECT_EQ(String(static_cast<Format>(7)), "unknown");
}

}  // namespace
}  // namespace ondrik::output
