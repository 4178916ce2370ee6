/*
 * Checks how decodeJson fills records, lists, maps and free-form values from JSON text, and the
 * exact text of the errors it returns. Most cases go through two helpers: decoded returns the
 * filled value and decodeError the error text, so a table row needs just an input and an expected
 * result. Tests that depend on what a target held before call decodeJson directly on a prepared
 * object. Several results are written back with encodeJson and compared as text, which also shows
 * differences such as null against an empty list. The record types and their field descriptions
 * come from records.h.
 */
#include <gtest/gtest.h>

#include "tests/internal/platform/codec/records.h"
#include "tests/testkit/frame_words.h"

namespace ondrik::codec::testing {
namespace {

// T has to be named by the caller, since it appears in no parameter. v is value-initialized, so a
// field whose key is absent has a known value to compare with.
template <class T>
T decoded(std::string_view in) {
  T v{};
  auto r = decodeJson(in, v);
  // ASSERT_TRUE would not compile here, because it returns void from the enclosing function. After
  // a failure the caller therefore goes on with whatever decoding left in v.
  EXPECT_TRUE(r.has_value()) << in << ": " << (r.has_value() ? "" : r.error().text());
  return v;
}

// Returns a marker when decoding succeeds, so a case that wrongly passes shows up as a readable
// mismatch rather than an access to a missing error.
template <class T>
std::string decodeError(std::string_view in) {
  T v{};
  auto r = decodeJson(in, v);
  return r.has_value() ? "<no error>" : r.error().text();
}

TEST(JsonRead, KeyOrderCaseAndExtraKeysDoNotMatter) {
  const Domain canonical = decoded<Domain>(
      R"({"created_at":"2024-03-05T10:20:30.5+02:00","description":"d","id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
      R"("name":"n","reachability":{"heartbeat_interval":"30s","stale_after":"2m"},"ttl_seconds":7})");
  const Domain other = decoded<Domain>(
      R"({"extra":{"deep":[1,{"x":null}]},"TTL_SECONDS":7,"Reachability":{"STALE_AFTER":"2m","heartbeat_interval":"30s"},)"
      R"("Name":"n","ID":"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}","n\u0061me_":1,"Description":"d",)"
      R"("created_at":"2024-03-05T10:20:30.500+02:00"})");
  // Comparing the encoded forms covers every encoded field at once, without needing an equality
  // operator on the record.
  EXPECT_EQ(*encodeJson(other), *encodeJson(canonical));
  EXPECT_EQ(canonical.TtlSeconds, 7);
  EXPECT_EQ(canonical.Reachability_.StaleAfter, "2m");
  // An escaped key matches by its text.
  EXPECT_EQ(decoded<Domain>(R"({"n\u0061me":"x"})").Name, "x");
}

TEST(JsonRead, ExactKeyWinsOverCaseInsensitiveMatch) {
  // Two fields whose keys differ only in case, so a match that ignores case fits both of them.
  struct Pair {
    std::string Lower;
    std::string Upper;
    // A local class cannot have static data members, so the descriptions live as statics inside
    // this function.
    static const RecordDesc& Desc() {
      static const FieldDesc kFields[] = {
          field<&Pair::Lower>("key", "Lower", Presence::Required),
          field<&Pair::Upper>("KEY", "Upper", Presence::Required),
      };
      static const RecordDesc kDesc = record<Pair>("Pair", kFields);
      return kDesc;
    }
  };
  // "KEY" comes first in the input although Lower is declared first: a search that took the first
  // match in any case would put "u" into Lower.
  Pair p = decoded<Pair>(R"({"KEY":"u","key":"l"})");
  EXPECT_EQ(p.Lower, "l");
  EXPECT_EQ(p.Upper, "u");
  // No exact match: the first declared field that matches in any case.
  p = decoded<Pair>(R"({"Key":"x"})");
  EXPECT_EQ(p.Lower, "x");
  EXPECT_EQ(p.Upper, "");
}

TEST(JsonRead, NullAndAbsentKeys) {
  // Filled beforehand to tell three outcomes apart: null leaves the plain string as it was, null
  // clears the optional one, and an absent key leaves its field alone.
  Domain d;
  d.Name = "keep";
  d.Description = "d";
  d.TtlSeconds = 3;
  ASSERT_TRUE(decodeJson(R"({"name":null,"description":null,"id":null,"created_at":null})", d).has_value());
  EXPECT_EQ(d.Name, "keep");
  EXPECT_FALSE(d.Description.has_value());
  EXPECT_EQ(d.TtlSeconds, 3);

  // A required list decoded from null or an absent key writes back as null,
  // one decoded from [] as [].
  EXPECT_EQ(*encodeJson(decoded<DomainList>(R"({"items":null})")), R"({"items":null})");
  EXPECT_EQ(*encodeJson(decoded<DomainList>(R"({})")), R"({"items":null})");
  EXPECT_EQ(*encodeJson(decoded<DomainList>(R"({"items":[]})")), R"({"items":[]})");
  // A three-state value keeps an explicit null apart from an absent key.
  EXPECT_TRUE(decoded<Everything>(R"({"three_state":null})").ThreeState.isNull());
  // Absent is the state in which nothing was specified; the explicit null above is a state of its
  // own, and neither is the same as holding a value.
  EXPECT_FALSE(decoded<Everything>(R"({})").ThreeState.isSpecified());
  EXPECT_EQ(decoded<Everything>(R"({"three_state":"v"})").ThreeState.get(), "v");
  // Duplicate keys: the last one wins.
  EXPECT_EQ(decoded<Domain>(R"({"name":"a","name":"b"})").Name, "b");
}

// Integers keep all 64 bits, so they cannot pass through a double on the way. An unknown member of
// an enumeration is kept as its text and not refused, and the base64 reader skips the line break
// after "aGk=".
TEST(JsonRead, ValuesAtTheirPrecision) {
  Everything e = decoded<Everything>(
      R"({"float":0.1,"double":0.1,"int":-9223372036854775808,"count32":-2147483648,)"
      R"("caveat_context":{"n":9007199254740993,"s":"x","l":[true,null,{"a":1e2}]},"kind":"not-a-member",)"
      R"("blob":"aGk=\n","value":[1.5],"labels":{"a":"1"}})");
  EXPECT_EQ(e.Float, 0.1f);
  EXPECT_EQ(e.Int, INT64_MIN);
  EXPECT_EQ(e.Count32, INT32_MIN);
  EXPECT_EQ(e.Kind.value, "not-a-member");
  EXPECT_EQ(e.Blob->data, "hi");
  ASSERT_TRUE(e.CaveatContext.has_value());
  // Beyond 2^53 the free-form number is the nearest double.
  EXPECT_EQ(e.CaveatContext->at("n").number(), 9007199254740992.0);
  // Encoding a free-form object sorts its keys, so l comes before n although the input had n
  // first, and 1e2 comes back as 100.
  EXPECT_EQ(*encodeJson(*e.CaveatContext), R"({"l":[true,null,{"a":100}],"n":9007199254740992,"s":"x"})");
  const std::string back = *encodeJson(e);
  // The float must be written with the shortest digits that identify a float. Widened to double
  // first, it would come out as 0.10000000149011612.
  EXPECT_NE(back.find(R"("float":0.1,)"), std::string::npos) << back;

  // 16777217 is 2^24 + 1, which a float cannot hold, so it is rounded without an error. Values too
  // small for the type likewise become 0, whereas too large ones fail, as
  // WrongValuesFailTheWholeDecoding shows.
  EXPECT_EQ(decoded<Everything>(R"({"float":16777217})").Float, 16777216.0f);
  EXPECT_EQ(decoded<Everything>(R"({"float":1e-50})").Float, 0.0f);
  EXPECT_EQ(decoded<Everything>(R"({"double":1e-400})").Double, 0.0);
  EXPECT_EQ(decoded<Everything>(R"({"int":-0})").Int, 0);
}

TEST(JsonRead, TextTolerance) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : {
           // The literals are split because b is a hexadecimal digit: without the break, \xff and
           // \xBD would take it in as part of the escape.
           Case{"\"a\xff" "b\"", "a\xEF\xBF\xBD" "b"},
           Case{"\"\xc3\"", "\xEF\xBF\xBD"},
           Case{R"("\ud83d\ude00")", "😀"},
           Case{R"("\ud800")", "\xEF\xBF\xBD"},
           Case{R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
           Case{R"("\udc00x")", "\xEF\xBF\xBD" "x"},
           Case{R"("\"\\\/\b\f\n\r\t\u00e9")", "\"\\/\b\f\n\r\té"},
       }) {
    EXPECT_EQ(decoded<std::string>(c.in), c.want) << c.in;
  }
}

TEST(JsonRead, WrongValuesFailTheWholeDecoding) {
  struct Case {
    const char* in;
    // A std::string because some rows build their text with testkit::uuidFault.
    std::string err;
  };
  const Case domainCases[] = {
      {R"({"name":5})", "json: cannot unmarshal number into field DomainResponse.name of type string"},
      {R"({"ttl_seconds":"5"})", "json: cannot unmarshal string into field DomainResponse.ttl_seconds of type int64"},
      {R"({"ttl_seconds":1.5})", "json: cannot unmarshal number 1.5 into field DomainResponse.ttl_seconds of type int64"},
      {R"({"ttl_seconds":1e3})", "json: cannot unmarshal number 1e3 into field DomainResponse.ttl_seconds of type int64"},
      {R"({"ttl_seconds":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field DomainResponse.ttl_seconds of type int64"},
      {R"({"reachability":{"stale_after":[]}})",
       "json: cannot unmarshal array into field DomainReachabilityPolicy.reachability.stale_after of type string"},
      {R"({"reachability":"x"})",
       "json: cannot unmarshal string into field DomainResponse.reachability of type DomainReachabilityPolicy"},
      {R"([])", "json: cannot unmarshal array into value of type DomainResponse"},
      {R"({"id":"nope"})", testkit::uuidFault("nope")},
      {R"({"id":5})", "json: cannot unmarshal number into field DomainResponse.id of type UUID"},
      {R"({"created_at":"yesterday"})",
       "parsing time \"yesterday\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"yesterday\" as \"2006\""},
      {R"({"created_at":"2024-03-05T10:20:30\u005a"})",
       "parsing time \"2024-03-05T10:20:30\\\\u005a\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\"\\\\u005a\" as \"Z07:00\""},
      {R"({"created_at":5})", "Time.UnmarshalJSON: input is not a JSON string"},
      // A type error is kept while decoding goes on; an error that stops
      // decoding at once wins over it.
      {R"({"name":5,"ttl_seconds":"x"})", "json: cannot unmarshal number into field DomainResponse.name of type string"},
      {R"({"name":5,"id":"bad"})", testkit::uuidFault("bad")},
  };
  for (const Case& c : domainCases) EXPECT_EQ(decodeError<Domain>(c.in), c.err) << c.in;

  // The limits are those of each field's type: 2147483648 is one above the int32 maximum, and 1e39
  // exceeds the largest float, about 3.4e38, though a double would hold it. A wrong value inside a
  // map is reported under the map's own name, without its key.
  const Case otherCases[] = {
      {R"({"count32":2147483648})", "json: cannot unmarshal number 2147483648 into field Everything.count32 of type int32"},
      {R"({"float":1e39})", "json: cannot unmarshal number 1e39 into field Everything.float of type float32"},
      {R"({"double":1e400})", "json: cannot unmarshal number 1e400 into field Everything.double of type float64"},
      {R"({"value":[1e400]})", "json: cannot unmarshal number 1e400 into field Everything.value of type float64"},
      {R"({"enabled":"true"})", "json: cannot unmarshal string into field Everything.enabled of type bool"},
      {R"({"blob":"a"})", "illegal base64 data at input byte 0"},
      {R"({"blob":[1]})", "json: cannot unmarshal array into field Everything.blob of type []uint8"},
      {R"({"labels":{"a":1}})", "json: cannot unmarshal number into field Everything.labels of type string"},
      {R"({"labels":[]})", "json: cannot unmarshal array into field Everything.labels of type map[string]string"},
      {R"({"caveat_context":[]})",
       "json: cannot unmarshal array into field Everything.caveat_context of type map[string]interface {}"},
      {R"({"tags":"a"})", "json: cannot unmarshal string into field Everything.tags of type []string"},
      {R"({"kind":1})", "json: cannot unmarshal number into field Everything.kind of type string"},
  };
  for (const Case& c : otherCases) EXPECT_EQ(decodeError<Everything>(c.in), c.err) << c.in;

  // Errors inside list elements leave out the index: the path is items.name, whichever element was
  // wrong.
  EXPECT_EQ(decodeError<DomainList>(R"({"items":[{"name":true}]})"),
            "json: cannot unmarshal bool into field DomainResponse.items.name of type string");
  EXPECT_EQ(decodeError<DomainList>(R"({"items":{}})"),
            "json: cannot unmarshal object into field DomainList.items of type []DomainResponse");
  EXPECT_EQ(decodeError<DomainList>(R"({"items":["x"]})"),
            "json: cannot unmarshal string into field DomainList.items of type DomainResponse");
}

TEST(JsonRead, SyntaxErrors) {
  struct Case {
    std::string in;
    const char* err;
  };
  // Input that ends inside an object or a string gives "unexpected end", but a number or literal
  // cut short is reported as if a blank followed it. "01" is a complete 0 with a stray 1 behind
  // it. The byte ff is shown as ÿ, the character with that code. The last row nests one level past
  // the 10000 that DeepButAllowedNesting accepts, and reports the depth rather than an array where
  // a record belongs.
  for (const Case& c : {
           Case{"", "unexpected end of JSON input"},
           Case{"  ", "unexpected end of JSON input"},
           Case{"{", "unexpected end of JSON input"},
           Case{R"({"name":"x)", "unexpected end of JSON input"},
           Case{R"({"name":})", "invalid character '}' looking for beginning of value"},
           Case{R"({"name" 1})", "invalid character '1' after object key"},
           Case{R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
           Case{R"({"a":[1 2]})", "invalid character '2' after array element"},
           Case{R"({1:2})", "invalid character '1' looking for beginning of object key string"},
           Case{R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
           Case{R"({} x)", "invalid character 'x' after top-level value"},
           Case{"{}{}", "invalid character '{' after top-level value"},
           Case{"tru", "invalid character ' ' in literal true (expecting 'e')"},
           Case{"nul!", "invalid character '!' in literal null (expecting 'l')"},
           Case{"fals", "invalid character ' ' in literal false (expecting 'e')"},
           Case{"01", "invalid character '1' after top-level value"},
           Case{"-", "invalid character ' ' in numeric literal"},
           Case{"-x", "invalid character 'x' in numeric literal"},
           Case{"1.", "invalid character ' ' after decimal point in numeric literal"},
           Case{"1e", "invalid character ' ' in exponent of numeric literal"},
           Case{"1e+", "invalid character ' ' in exponent of numeric literal"},
           Case{"\"a\x01\"", "invalid character '\\x01' in string literal"},
           Case{R"("\x")", "invalid character 'x' in string escape code"},
           Case{R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
           Case{"\xff", "invalid character 'ÿ' looking for beginning of value"},
           Case{"'a'", "invalid character '\\'' looking for beginning of value"},
           Case{std::string(10001, '['), "invalid character '[' exceeded max depth"},
       }) {
    EXPECT_EQ(decodeError<Domain>(c.in), c.err) << c.in;
  }
  // A syntax error anywhere wins over a type error before it.
  EXPECT_EQ(decodeError<Domain>(R"({"name":5,"x":})"), "invalid character '}' looking for beginning of value");
}

TEST(JsonRead, DeepButAllowedNesting) {
  // Exactly 10000 levels, the deepest accepted. Where the text is placed inside an object, substr
  // peels off the outer pair, leaving 9999 arrays plus the object, so the total stays at 10000.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  Everything e;
  ASSERT_TRUE(decodeJson(R"({"value":)" + deep.substr(1, deep.size() - 2) + "}", e).has_value());
  JsonValue v;
  ASSERT_TRUE(decodeJson(deep, v).has_value());
  EXPECT_EQ(encodeJson(v)->size(), deep.size());
  // Each of the 9999 outer arrays holds one element and adds one "- " on the same line; the
  // innermost is empty and is written as [].
  EXPECT_EQ(*encodeYaml(v), []() {
    std::string s;
    for (int i = 0; i < 9999; ++i) s += "- ";
    return s + "[]\n";
  }());
  // Skipped unknown keys are not recursed into either.
  EXPECT_TRUE(decodeJson(R"({"unknown":)" + deep.substr(1, deep.size() - 2) + "}", e).has_value());
}

TEST(JsonRead, TopLevelListsAndMaps) {
  auto list = decoded<std::vector<Domain>>(R"([{"name":"a"},{"name":"b"}])");
  // Stops the test on a wrong size, since list[1] below would otherwise read past the end.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Name, "b");
  auto m = decoded<std::map<std::string, std::int32_t>>(R"({"b":2,"a":1})");
  EXPECT_EQ(m.at("a"), 1);
}

}  // namespace
}  // namespace ondrik::codec::testing
