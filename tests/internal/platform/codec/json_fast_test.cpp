// simdjson's check only ever says "valid" for texts the scanner takes too;
// everything it refuses is left to the scanner, which alone has the error
// texts. The decoding cases themselves run under both (json_read_test).
#include <gtest/gtest.h>

#include <string>

#include "internal/platform/codec/json_fast.h"
#include "internal/platform/codec/json_reader.h"
#include "internal/platform/dynload/library.h"

namespace ondrik::codec {
namespace {

bool scannerTakes(std::string_view in) {
  setFastJsonMode(FastJsonMode::Never);
  const bool ok = validateJson(in).has_value();
  setFastJsonMode(FastJsonMode::Auto);
  return ok;
}

TEST(FastJson, LibraryOpens) { ASSERT_TRUE(dynload::simdjson().has_value()) << dynload::simdjson().error().text(); }

TEST(FastJson, ValidTextsPass) {
  for (const std::string& in : {
           std::string(R"({"items":[{"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","n":-1.5e3,"ok":true,"x":null}],"next":""})"),
           std::string(" \t\n\r[1, 2.5, -0, 1E+2, \"\\u00e9\\ud83d\\ude00\\n\", {}, []] "),
           std::string("\"caf\xc3\xa9\""),
           std::string("0"),
           std::string("null"),
           std::string(1000, '[') + std::string(1000, ']'),
       }) {
    EXPECT_TRUE(fastJsonValid(in)) << in;
    EXPECT_TRUE(scannerTakes(in)) << in;
  }
}

TEST(FastJson, RefusedTextsGoToTheScanner) {
  struct Case {
    std::string in;
    bool scannerTakes;
  };
  for (const Case& c : {
           // The scanner takes what simdjson refuses.
           Case{"\"\xff\xfe\"", true},                                      // invalid UTF-8
           Case{R"(["\ud800", "\udc00x"])", true},                           // lone surrogates
           Case{"[1e400, -1e400]", true},                                   // out of range
           Case{"123456789012345678901234567890", true},                    // past 64 bits
           Case{std::string(2000, '[') + std::string(2000, ']'), true},     // deeper than simdjson goes
           // Both refuse.
           Case{"", false},
           Case{"\xef\xbb\xbf{}", false},                                   // byte order mark
           Case{"1 2", false},
           Case{"{} x", false},
           Case{"[1,]", false},
           Case{R"({"a":1,})", false},
           Case{"01", false},
           Case{"-", false},
           Case{"1.", false},
           Case{".5", false},
           Case{"+1", false},
           Case{"NaN", false},
           Case{"\"a\tb\"", false},                                          // raw control byte
           Case{std::string("[1]\0", 4), false},
           Case{std::string("\"a\0b\"", 5), false},
           Case{R"("\x")", false},
           Case{R"("\u12g4")", false},
           Case{"tru", false},
           Case{"truex", false},
           Case{"[1 2]", false},
           Case{R"({"a" 1})", false},
           Case{"\v1", false},
           Case{"\f1", false},
       }) {
    EXPECT_FALSE(fastJsonValid(c.in)) << c.in;
    EXPECT_EQ(scannerTakes(c.in), c.scannerTakes) << c.in;
  }
}

TEST(FastJson, RefusalsKeepTheScannersErrorText) {
  setFastJsonMode(FastJsonMode::Always);
  auto r = validateJson(R"({"a":[1 2]})");
  setFastJsonMode(FastJsonMode::Auto);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "invalid character '2' after array element");
}

}  // namespace
}  // namespace ondrik::codec
