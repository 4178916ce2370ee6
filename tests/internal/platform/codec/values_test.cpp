/*
 * Pins down the text forms of the codec's basic values: UUIDs, times, base64, base32, JSON trees
 * and the three-state Nullable. Most tests walk a table of inputs, parse each one and compare
 * either the value with its rewritten text or the complete error message. The time tests also read
 * the written form back, so parser and writer must agree on offsets and fractions. The last tests
 * cover copying, freeing and state changes in memory, without any text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/platform/codec/values.h"

namespace ondrik::codec {
namespace {

// Upper case, braces, the urn prefix and missing hyphens are all accepted on input, while str()
// writes the lower-case hyphenated form for each.
TEST(Uuid, ParsesEveryAcceptedForm) {
  const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  for (const char* in : {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                         "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}",
                         "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                         "6ba7b8109dad11d180b400c04fd430c8"}) {
    auto u = Uuid::parse(in);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(u.has_value()) << in << ": " << u.error().text();
    EXPECT_EQ(u->str(), canonical) << in;
  }
  // A default Uuid is all zeros and must differ from a parsed one.
  EXPECT_EQ(Uuid().str(), "00000000-0000-0000-0000-000000000000");
  EXPECT_NE(*Uuid::parse(canonical), Uuid());
}

// Length is judged before content: 37 characters give a length error, while the 45 characters
// starting with urx:uuid: have an accepted length and fail on the prefix instead.
TEST(Uuid, RejectsOtherTexts) {
  struct Case {
    const char* in;
    const char* err;
  };
  for (const Case& c : {
           Case{"", "invalid UUID length: 0"},
           Case{"abc", "invalid UUID length: 3"},
           Case{"6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "invalid UUID length: 37"},
           Case{"urx:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "invalid urn prefix: \"urx:uuid:\""},
           Case{"6ba7b810x9dad-11d1-80b4-00c04fd430c8", "invalid UUID format"},
           Case{"6ba7b810-9dad-11d1-80b4-00c04fd430cg", "invalid UUID format"},
           Case{"6ba7b8109dad11d180b400c04fd430cg", "invalid UUID format"},
           // 38 characters are the braced form only.
           Case{"x6ba7b810-9dad-11d1-80b4-00c04fd430c8y", "invalid UUID format"},
           Case{"{6ba7b810-9dad-11d1-80b4-00c04fd430c8]", "invalid UUID format"},
           Case{"[6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "invalid UUID format"},
           Case{"}6ba7b810-9dad-11d1-80b4-00c04fd430c8{", "invalid UUID format"},
           Case{"{6ba7b810x9dad-11d1-80b4-00c04fd430c8}", "invalid UUID format"},
       }) {
    auto u = Uuid::parse(c.in);
    ASSERT_FALSE(u.has_value()) << c.in;
    EXPECT_EQ(u.error().text(), c.err) << c.in;
  }
}

TEST(Time, ParsesAndWritesRfc3339) {
  struct Case {
    const char* in;
    const char* out;
    // Seconds since 1970 in UTC, with the offset already taken out: 10:20:30 at +02:00 is 7200
    // less than 10:20:30Z, or 1709626830 against 1709634030.
    std::int64_t unix;
    // Fraction digits past the ninth are cut off, and trailing zeros vanish on writing, so .500
    // becomes .5 and .000 disappears.
    std::int32_t nanos;
    std::int32_t offset;
  };
  for (const Case& c : {
           Case{"2024-03-05T10:20:30Z", "2024-03-05T10:20:30Z", 1709634030, 0, 0},
           Case{"2024-03-05T10:20:30.500+02:00", "2024-03-05T10:20:30.5+02:00", 1709626830, 500000000, 7200},
           Case{"2024-03-05T10:20:30.000Z", "2024-03-05T10:20:30Z", 1709634030, 0, 0},
           Case{"2024-03-05T10:20:30.123456789123Z", "2024-03-05T10:20:30.123456789Z", 1709634030, 123456789, 0},
           Case{"2024-03-05T10:20:30+00:00", "2024-03-05T10:20:30Z", 1709634030, 0, 0},
           Case{"2024-03-05T10:20:30-05:30", "2024-03-05T10:20:30-05:30", 1709653830, 0, -19800},
           Case{"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", -62167219200, 0, 0},
           Case{"2024-02-29T23:59:59.000000001Z", "2024-02-29T23:59:59.000000001Z", 1709251199, 1, 0},
           // Forms off the common one, read by the general parser.
           Case{"2024-03-05T10:20:30,5Z", "2024-03-05T10:20:30.5Z", 1709634030, 500000000, 0},
           Case{"2024-03-05T1:20:30Z", "2024-03-05T01:20:30Z", 1709601630, 0, 0},
       }) {
    auto t = Time::parse(c.in);
    ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().text();
    EXPECT_EQ(t->str(), c.out) << c.in;
    EXPECT_EQ(t->unixSeconds(), c.unix) << c.in;
    EXPECT_EQ(t->nanos(), c.nanos) << c.in;
    EXPECT_EQ(t->offsetSeconds(), c.offset) << c.in;
  }
  const Time half = *Time::parse("2024-03-05T10:20:30.5+02:00");
  // Leaving out the third argument gives offset zero, so the same instant is written as
  // 08:20:30.5Z.
  const Time inUtc(half.unixSeconds(), half.nanos());
  EXPECT_EQ(inUtc.str(), "2024-03-05T08:20:30.5Z");
  EXPECT_FALSE(half == inUtc);  // the same instant, another offset
}

// A default Time is the start of year 1, not the Unix epoch; Time(0) is the epoch. Code testing
// for an unset time must not compare with zero seconds.
TEST(Time, ZeroTimeIsYearOne) {
  EXPECT_EQ(Time().str(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(Time(), *Time::parse("0001-01-01T00:00:00Z"));
  EXPECT_EQ(Time(0).str(), "1970-01-01T00:00:00Z");
}

TEST(Time, ParseErrorsNameWhatFailed) {
  // Goes into errors where the text does not match the layout. Out-of-range fields and trailing
  // text are reported without it.
  const std::string layout = " as \"2006-01-02T15:04:05Z07:00\": ";
  struct Case {
    const char* in;
    // Owns its text, because the expected messages are concatenated at run time and a pointer into
    // such a temporary would dangle.
    std::string err;
  };
  for (const Case& c : {
           Case{"", "parsing time \"\"" + layout + "cannot parse \"\" as \"2006\""},
           Case{"yesterday", "parsing time \"yesterday\"" + layout + "cannot parse \"yesterday\" as \"2006\""},
           Case{"2024-03-05 10:20:30Z", "parsing time \"2024-03-05 10:20:30Z\"" + layout +
                                            "cannot parse \" 10:20:30Z\" as \"T\""},
           Case{"2024-03-05T10:20:30", "parsing time \"2024-03-05T10:20:30\"" + layout + "cannot parse \"\" as \"Z07:00\""},
           Case{"2024-3-05T10:20:30Z", "parsing time \"2024-3-05T10:20:30Z\"" + layout + "cannot parse \"3-05T10:20:30Z\" as \"01\""},
           Case{"2024-13-01T00:00:00Z", "parsing time \"2024-13-01T00:00:00Z\": month out of range"},
           Case{"2023-02-29T00:00:00Z", "parsing time \"2023-02-29T00:00:00Z\": day out of range"},
           Case{"2024-03-05T24:00:00Z", "parsing time \"2024-03-05T24:00:00Z\": hour out of range"},
           Case{"2024-03-05T10:20:30.Z", "parsing time \"2024-03-05T10:20:30.Z\"" + layout + "cannot parse \".Z\" as \"Z07:00\""},
           Case{"2024-04-31T00:00:00Z", "parsing time \"2024-04-31T00:00:00Z\": day out of range"},
           Case{"2024-03-05T10:60:00Z", "parsing time \"2024-03-05T10:60:00Z\": minute out of range"},
           Case{"2024-03-05T10:20:30Zjunk", "parsing time \"2024-03-05T10:20:30Zjunk\": extra text: \"junk\""},
           Case{"2024-03-05T10:20:30+25:00", "parsing time \"2024-03-05T10:20:30+25:00\": time zone offset hour out of range"},
           Case{"2024-03-05T10:20:30\xff", "parsing time \"2024-03-05T10:20:30\\xff\"" + layout +
                                                "cannot parse \"\\xff\" as \"Z07:00\""},
       }) {
    // The quoted remainder shows where parsing stopped: for 2024-3-05 it begins at the one-digit
    // month, and a raw 0xff byte is printed as an escape.
    auto t = Time::parse(c.in);
    ASSERT_FALSE(t.has_value()) << c.in;
    EXPECT_EQ(t.error().text(), c.err) << c.in;
  }
}

TEST(Time, StrictFormFailsOutsideYearRange) {
  // The last second of year 9999 passes, and one second more fails. str() has no such limit and
  // writes a five-digit year.
  EXPECT_EQ(Time(253402300799).strictStr().value(), "9999-12-31T23:59:59Z");
  auto tooLate = Time(253402300800).strictStr();
  ASSERT_FALSE(tooLate.has_value());
  EXPECT_EQ(tooLate.error().text(), "year outside of range [0,9999]");
  EXPECT_EQ(Time(253402300800).str(), "10000-01-01T00:00:00Z");
  auto negative = Time(-62167219201).strictStr();
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(Time(-62167219201).str(), "-0001-12-31T23:59:59Z");
  // 360000 seconds are 100 hours, so the epoch shown at this offset is four days and four hours
  // later, and str() writes a three-digit hour.
  EXPECT_EQ(Time(0, 0, 360000).str(), "1970-01-05T04:00:00+100:00");
  // 86400 seconds are exactly 24 hours, the first offset that strictStr() refuses for its hour.
  auto offset = Time(1709547630, 0, 86400).strictStr();
  ASSERT_FALSE(offset.has_value());
  EXPECT_EQ(offset.error().text(), "timezone hour outside of range [0,23]");
}

// Offsets run from -23:59 to +23:59, minutes below 60, on both the common
// form's path and the general parser's (a one-digit hour, a comma, more than
// nine fraction digits); every offset read is written back as it came.
TEST(Time, OffsetsStayWithinADay) {
  const std::vector<std::string> bodies = {"2024-03-05T10:20:30", "2024-03-05T1:20:30", "2024-03-05T10:20:30,5",
                                           "2024-03-05T10:20:30.1234567891"};
  struct Case {
    const char* zone;
    const char* written;  // null: refused with `err`
    const char* err;
  };
  for (const Case& c : {
           Case{"+23:59", "+23:59", nullptr},
           Case{"-23:59", "-23:59", nullptr},
           Case{"+00:59", "+00:59", nullptr},
           Case{"-00:00", "Z", nullptr},
           Case{"+00:00", "Z", nullptr},
           Case{"+24:00", nullptr, "time zone offset hour out of range"},
           Case{"-24:00", nullptr, "time zone offset hour out of range"},
           Case{"+24:59", nullptr, "time zone offset hour out of range"},
           Case{"+30:00", nullptr, "time zone offset hour out of range"},
           Case{"+23:60", nullptr, "time zone offset minute out of range"},
           Case{"-00:60", nullptr, "time zone offset minute out of range"},
           Case{"+05:60", nullptr, "time zone offset minute out of range"},
           Case{"+00:61", nullptr, "time zone offset minute out of range"},
           // The minutes are looked at first.
           Case{"+99:99", nullptr, "time zone offset minute out of range"},
       }) {
    // Each zone is tried after each body, so a rule kept by one parsing path but not the other
    // shows up here.
    for (const std::string& body : bodies) {
      const std::string in = body + c.zone;
      auto t = Time::parse(in);
      if (c.written == nullptr) {
        ASSERT_FALSE(t.has_value()) << in << " read as " << t->str();
        EXPECT_EQ(t.error().text(), "parsing time \"" + in + "\": " + c.err);
        // A refused input has no value to write back, so the round trip below is skipped.
        continue;
      }
      ASSERT_TRUE(t.has_value()) << in << ": " << t.error().text();
      auto wire = t->strictStr();
      ASSERT_TRUE(wire.has_value()) << in << ": " << wire.error().text();
      // Just the ending is compared, since the body may be rewritten: 1:20:30 comes out as
      // 01:20:30 and ten fraction digits as nine.
      EXPECT_TRUE(wire->ends_with(c.written)) << in << " written as " << *wire;
      auto again = Time::parse(*wire);
      ASSERT_TRUE(again.has_value()) << *wire;
      // Equality covers the offset as well as the instant, so a zone lost in writing would fail
      // here.
      EXPECT_EQ(*again, *t) << in;
    }
  }
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(encodeBase64(""), "");
  EXPECT_EQ(encodeBase64("f"), "Zg==");
  EXPECT_EQ(encodeBase64("fo"), "Zm8=");
  EXPECT_EQ(encodeBase64("foo"), "Zm9v");
  // The explicit length keeps the final zero byte, which a plain literal would treat as its end.
  // Three bytes fill four characters, so no padding follows.
  EXPECT_EQ(encodeBase64(std::string("\xff\xfe\x00", 3)), "//4A");
}

// Carriage returns and newlines may stand anywhere, even between two padding signs, but a space is
// an error. The URL-safe characters - and _ are refused too.
TEST(Base64, DecodesSkippingLineBreaksOnly) {
  struct Case {
    const char* in;
    const char* out;  // null: error
    // The reported byte is the offending character, or the start of the unfinished group when
    // padding is missing: Zm9vYmFyZm9 breaks off in the group that starts at byte 8. A lone
    // padding sign in Zg= is reported at the end, byte 3.
    const char* err;
  };
  for (const Case& c : {
           Case{"", "", nullptr},
           Case{"Zm9vYmFy", "foobar", nullptr},
           Case{"Zm9v\r\nYmFy\n", "foobar", nullptr},
           Case{"Zg==", "f", nullptr},
           Case{"Zg=\n=", "f", nullptr},
           Case{"Zm9", nullptr, "illegal base64 data at input byte 0"},
           Case{"Zm9vYmFyZm9", nullptr, "illegal base64 data at input byte 8"},
           Case{"Zm9v!", nullptr, "illegal base64 data at input byte 4"},
           Case{"Zm9v YmFy", nullptr, "illegal base64 data at input byte 4"},
           Case{"Zg=", nullptr, "illegal base64 data at input byte 3"},
           Case{"Zg==Zg==", nullptr, "illegal base64 data at input byte 4"},
           Case{"=", nullptr, "illegal base64 data at input byte 0"},
           Case{"Zm-_", nullptr, "illegal base64 data at input byte 2"},
       }) {
    auto d = decodeBase64(c.in);
    if (c.out) {
      ASSERT_TRUE(d.has_value()) << c.in << ": " << d.error().text();
      EXPECT_EQ(*d, c.out) << c.in;
    } else {
      ASSERT_FALSE(d.has_value()) << c.in;
      EXPECT_EQ(d.error().text(), c.err) << c.in;
    }
  }
}

TEST(Base32, DecodesTheRfc4648VectorsWithoutPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"MY", "f"},          {"MZXQ", "fo"},         {"MZXW6", "foo"},
      {"MZXW6YQ", "foob"}, {"MZXW6YTB", "fooba"}, {"MZXW6YTBOI", "foobar"},
  };
  for (const auto& [in, want] : cases) {
    auto got = decodeBase32NoPadding(in);
    ASSERT_TRUE(got.has_value()) << in;
    EXPECT_EQ(*got, want) << in;
  }
  // Lower case is outside the accepted alphabet, and padding counts as an illegal character: in
  // MY====== the first sign sits at byte 2.
  EXPECT_EQ(decodeBase32NoPadding("my").error().text(), "illegal base32 data at input byte 0");
  EXPECT_EQ(decodeBase32NoPadding("MY======").error().text(), "illegal base32 data at input byte 2");
}

TEST(JsonValue, CopiesDeeplyAndFreesDeepValuesWithoutRecursion) {
  JsonValue v = JsonObject{{"a", JsonArray{1, "x", nullptr, true}}};
  JsonValue copy = v;
  // Changes a nested element through the copy; the original must still read 1, which proves that
  // the inner array is not shared.
  copy.object()["a"].array()[0] = 2;
  EXPECT_EQ(v.object().at("a").array()[0].number(), 1);
  EXPECT_FALSE(v == copy);
  ASSERT_NE(v.find("a"), nullptr);
  EXPECT_EQ(v.find("b"), nullptr);

  JsonValue deep;
  // Wraps the value in a one-element array 50000 times. Moving at each step avoids copying the
  // growing tree. Copying or destroying it with one call per level could exhaust the stack.
  for (int i = 0; i < 50000; ++i) {
    JsonArray a;
    a.push_back(std::move(deep));
    deep = JsonValue(std::move(a));
  }
  JsonValue deepCopy = deep;
  EXPECT_TRUE(deepCopy.isArray());
  // Assigning over a deep value must release the old tree as well as copy the new one, so both
  // paths run at full depth. The destructors at the end of the test free the remaining trees.
  deepCopy = deep;
  EXPECT_EQ(deepCopy.array().size(), 1u);
}

// Unspecified, null and set are distinct: an explicit null counts as null but not as set, and
// set() leaves the null state behind.
TEST(Nullable, HasThreeStates) {
  Nullable<int> n;
  EXPECT_FALSE(n.isSpecified());
  n.setNull();
  EXPECT_TRUE(n.isNull());
  EXPECT_FALSE(n.isSet());
  n.set(3);
  EXPECT_TRUE(n.isSet());
  EXPECT_EQ(n.get(), 3);
  EXPECT_FALSE(n == Nullable<int>::null());
}

}  // namespace
}  // namespace ondrik::codec
