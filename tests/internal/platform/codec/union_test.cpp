/*
 * Checks a union value that holds a piece of JSON as text and interprets it when one of its As
 * methods is called. Records are decoded and encoded again to show what the union keeps of its
 * input. The From methods replace the held text with a newly encoded value, while the Merge
 * methods pass through a JSON merge that the last test also calls directly. Expected error texts
 * are compared in full.
 */
#include <gtest/gtest.h>

#include "tests/internal/platform/codec/records.h"

namespace ondrik::codec::testing {
namespace {

using client::BlueprintParameter_Default;

Parameter decodedParameter(std::string_view in) {
  Parameter p;
  auto r = decodeJson(in, p);
  // EXPECT is used because gtest's ASSERT macros need a function returning void; after a failed
  // decode the caller still receives p.
  EXPECT_TRUE(r.has_value()) << in;
  return p;
}

TEST(Union, IntegerDefault) {
  Parameter p = decodedParameter(R"({"name":"n","default":5})");
  ASSERT_TRUE(p.Default.has_value());
  EXPECT_EQ(*encodeJson(p), R"({"default":5,"name":"n"})");
  EXPECT_EQ(p.Default->AsBlueprintParameterDefault1().value(), 5);
  auto b = p.Default->AsBlueprintParameterDefault0();
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().text(), "json: cannot unmarshal number into value of type bool");
  // A failed As call leaves the held text alone, so one value can be tried as several types in
  // turn.
  auto s = p.Default->AsBlueprintParameterDefault2();
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().text(), "json: cannot unmarshal number into value of type string");
}

TEST(Union, HeldTextIsKeptAsReceived) {
  Parameter p = decodedParameter(R"({"default":1.5})");
  EXPECT_EQ(*encodeJson(p), R"({"default":1.5,"name":""})");
  auto i = p.Default->AsBlueprintParameterDefault1();
  ASSERT_FALSE(i.has_value());
  EXPECT_EQ(i.error().text(), "json: cannot unmarshal number 1.5 into value of type int64");

  p = decodedParameter("{\"default\": { \"z\" : 1,\n \"a\" : [ 2 ] } }");
  // The held text keeps its spaces and line break. Encoding the record drops them but leaves z
  // before a, so members are not sorted here.
  EXPECT_EQ(p.Default->raw, "{ \"z\" : 1,\n \"a\" : [ 2 ] }");
  EXPECT_EQ(*encodeJson(p), R"({"default":{"z":1,"a":[2]},"name":""})");

  // A JSON null leaves the optional empty, and encoding then omits the member instead of writing
  // null.
  p = decodedParameter(R"({"default":null,"name":"n"})");
  EXPECT_FALSE(p.Default.has_value());
  EXPECT_EQ(*encodeJson(p), R"({"name":"n"})");
}

TEST(Union, FromReplacesTheHeldText) {
  BlueprintParameter_Default u;
  ASSERT_TRUE(u.FromBlueprintParameterDefault2("a<b").has_value());
  EXPECT_EQ(u.raw, R"("a\u003cb")");
  EXPECT_EQ(u.AsBlueprintParameterDefault2().value(), "a<b");
  ASSERT_TRUE(u.FromBlueprintParameterDefault1(-42).has_value());
  EXPECT_EQ(u.raw, "-42");
  ASSERT_TRUE(u.FromBlueprintParameterDefault0(true).has_value());
  EXPECT_EQ(u.raw, "true");
  EXPECT_TRUE(u.AsBlueprintParameterDefault0().value());

  // A union without text still marshals as null, yet reading it as a type fails because there is
  // no text to parse.
  BlueprintParameter_Default empty;
  EXPECT_EQ(empty.MarshalJSON().value(), "null");
  auto none = empty.AsBlueprintParameterDefault1();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().text(), "unexpected end of JSON input");
}

TEST(Union, MergeKeepsTheTargetForScalarPatches) {
  BlueprintParameter_Default u;
  ASSERT_TRUE(u.MergeBlueprintParameterDefault0(true).has_value());
  // Merging a scalar into an empty union gives an empty object, not the scalar.
  EXPECT_EQ(u.raw, "{}");
  auto b = u.AsBlueprintParameterDefault0();
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().text(), "json: cannot unmarshal object into value of type bool");

  ASSERT_TRUE(u.UnmarshalJSON("5").has_value());
  ASSERT_TRUE(u.MergeBlueprintParameterDefault1(7).has_value());
  EXPECT_EQ(u.raw, "5");

  ASSERT_TRUE(u.UnmarshalJSON(R"({ "b" : {"y":1}, "a" : [1.50, 1e2] })").has_value());
  ASSERT_TRUE(u.MergeBlueprintParameterDefault2("x").has_value());
  // A successful merge rewrites the text with sorted keys and no spaces, but number spellings such
  // as 1.50 and 1e2 survive.
  EXPECT_EQ(u.raw, R"({"a":[1.50,1e2],"b":{"y":1}})");

  // UnmarshalJSON accepts the broken text; the error appears at the merge, which also empties raw.
  ASSERT_TRUE(u.UnmarshalJSON("{").has_value());
  auto bad = u.MergeBlueprintParameterDefault1(1);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "error in data JSON: unexpected end of JSON input");
  EXPECT_TRUE(u.raw.empty());
}

TEST(Union, MergeOfObjects) {
  auto merged = client::jsonMerge(R"({"a":{"x":1,"y":2},"l":[{"k":1},2],"s":1,"o":{"q":1}})",
                                  R"({"a":{"y":3,"z":4},"l":{"0":{"k":9},"1":5},"s":{"n":1},"o":7,"new":"v"})");
  ASSERT_TRUE(merged.has_value());
  // Member a merges key by key, and the object patch for l addresses array elements by index. The
  // scalar s gives way to an object, but the object o outlasts the scalar 7.
  EXPECT_EQ(*merged, R"({"a":{"x":1,"y":3,"z":4},"l":[{"k":9},5],"new":"v","o":{"q":1},"s":{"n":1}})");
  EXPECT_EQ(client::jsonMerge("", "").value(), "{}");
  EXPECT_EQ(client::jsonMerge("[1]", R"({"0":2})").value(), "[2]");
  auto bad = client::jsonMerge("{}", "x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "error in patch JSON: invalid character 'x' looking for beginning of value");
}

}  // namespace
}  // namespace ondrik::codec::testing
