/*
 * Pins the exact text the JSON encoder writes and the exact errors it gives. Most tests are
 * tables: a case builds a value, encodeJson or encodeJsonIndent turns it into text, for records
 * through their Desc() table, and the result must match byte for byte. Relay nests
 * RotationPayload, and its text is also decoded again. The last tests stream documents from
 * nested() into a Pieces sink, as JSON and YAML, to check how output is split and that a refused
 * piece ends the run.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/internal/platform/codec/records.h"

namespace ondrik::codec::testing {
namespace {

const Uuid kId = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

// Leaves TtlSeconds unset, so the expected texts have no ttl_seconds key. The fraction .500 comes
// out as .5, and the offset +02:00 is kept instead of being turned into UTC.
Domain sampleDomain() {
  Domain d;
  d.CreatedAt = *Time::parse("2024-03-05T10:20:30.500+02:00");
  d.Description = "d";
  d.Id = kId;
  d.Name = "n";
  d.Reachability_ = {"30s", "2m"};
  return d;
}

TEST(JsonWrite, PresenceRules) {
  struct Case {
    const char* name;
    std::string (*json)();
    const char* want;
  };
  const Case cases[] = {
      {"required fields of an empty record get their empty values",
       [] { return *encodeJson(Domain{}); },
       R"({"created_at":"0001-01-01T00:00:00Z","id":"00000000-0000-0000-0000-000000000000","name":"",)"
       R"("reachability":{"heartbeat_interval":"","stale_after":""}})"},
      {"optional fields set to empty values are written",
       [] {
         Domain d;
         // An engaged optional is written whatever it holds; only an unset one drops its key, so
         // these two lines add description and ttl_seconds to the output.
         d.Description = "";
         d.TtlSeconds = 0;
         return *encodeJson(d);
       },
       R"({"created_at":"0001-01-01T00:00:00Z","description":"","id":"00000000-0000-0000-0000-000000000000",)"
       R"("name":"","reachability":{"heartbeat_interval":"","stale_after":""},"ttl_seconds":0})"},
      {"a required list never set is null", [] { return *encodeJson(DomainList{}); }, R"({"items":null})"},
      {"a required list set empty is []",
       [] {
         DomainList l;
         l.Items.emplace();
         return *encodeJson(l);
       },
       R"({"items":[]})"},
      {"unset values of every kind",
       [] { return *encodeJson(Everything{}); },
       R"({"blob":null,"count32":0,"double":0,"enabled":false,"float":0,"int":0,"kind":"","labels":null,)"
       R"("relay_node_id":null,"value":null})"},
      {"set values of every kind, maps and free-form objects sorted",
       [] {
         Everything e;
         e.Blob = Bytes{"hi"};
         e.CaveatContext = JsonObject{{"b", JsonObject{{"z", 1}, {"a", JsonArray{true, nullptr}}}}, {"a", "x"}};
         e.Count32 = -5;
         e.Double = 0.1;
         e.Enabled = true;
         // As a double, 0.1f is about 0.10000000149; the expected 0.1 needs the shortest digits at
         // float precision.
         e.Float = 0.1f;
         // 2^53 + 1, which a double can't hold: a detour through double would print
         // 9007199254740992.
         e.Int = 9007199254740993;
         e.Kind = "user";
         // Keys sort by byte value, so "B" (0x42) comes before "a" (0x61).
         e.Labels = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"B", "0"}};
         e.RelayNodeId = kId;
         e.Tags.emplace();
         // An explicit null is written, whereas the untouched ThreeState of the previous case
         // leaves its key out.
         e.ThreeState.setNull();
         e.Value = JsonValue(1e21);
         return *encodeJson(e);
       },
       R"({"blob":"aGk=","caveat_context":{"a":"x","b":{"a":[true,null],"z":1}},"count32":-5,"double":0.1,)"
       R"("enabled":true,"float":0.1,"int":9007199254740993,"kind":"user","labels":{"B":"0","a":"1","b":"2"},)"
       R"("relay_node_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","tags":[],"three_state":null,"value":1e+21})"},
      {"a three-state value that is set",
       [] {
         Everything e;
         e.ThreeState.set("x");
         auto s = *encodeJson(e);
         // Keeps only the text from the three_state key on. If the key were missing, find would
         // give npos and substr would throw.
         return s.substr(s.find("\"three"));
       },
       R"("three_state":"x","value":null})"},
      {"an empty record", [] { return *encodeJson(std::vector<EmptyRecord>(2)); }, "[{},{}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.json(), c.want) << c.name;
}

TEST(JsonWrite, EmbeddedRecordIsPromoted) {
  RotationPayload p;
  p.Domain_ = sampleDomain();
  p.NodeID = "n1";
  EXPECT_EQ(*encodeJson(p),
            R"({"created_at":"2024-03-05T10:20:30.5+02:00","description":"d","id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
            R"("name":"n","reachability":{"heartbeat_interval":"30s","stale_after":"2m"},"node_id":"n1"})");
  // Note is declared omitEmpty, so its key is absent above while the string is empty and appears
  // last once it is set.
  p.Note = "x";
  EXPECT_NE(encodeJson(p)->find(R"("node_id":"n1","note":"x"})"), std::string::npos);
}

// Embeds a record that embeds another, behind a field of its own, so each
// promoted member is reached through two holding fields.
struct Relay {
  std::string Site;
  RotationPayload Rotation;
  // The embedded entry has no key of its own: its members are written where it stands, so site
  // comes first and the promoted keys follow.
  static const RecordDesc& Desc() {
    static constexpr FieldDesc kFields[] = {
        field<&Relay::Site>("site", "Site", Presence::Required),
        field<&Relay::Rotation>("", "RotationPayload", Presence::Required).embedded(),
    };
    static const RecordDesc kDesc = record<Relay>("Relay", kFields);
    return kDesc;
  }
};

TEST(JsonWrite, EmbeddedTwiceIsPromotedThroughBoth) {
  Relay r;
  r.Site = "s";
  r.Rotation.Domain_.Name = "n";
  r.Rotation.Domain_.Reachability_ = {"30s", "2m"};
  r.Rotation.NodeID = "n1";
  const std::string json = *encodeJson(r);
  EXPECT_EQ(json, R"({"site":"s","created_at":"0001-01-01T00:00:00Z","id":"00000000-0000-0000-0000-000000000000",)"
                  R"("name":"n","reachability":{"heartbeat_interval":"30s","stale_after":"2m"},"node_id":"n1"})");
  Relay back;
  ASSERT_TRUE(decodeJson(json, back).has_value());
  EXPECT_EQ(back.Site, "s");
  EXPECT_EQ(back.Rotation.Domain_.Name, "n");
  EXPECT_EQ(back.Rotation.Domain_.Reachability_.StaleAfter, "2m");
  EXPECT_EQ(back.Rotation.NodeID, "n1");
}

TEST(JsonWrite, IndentedOutput) {
  DomainList l;
  l.Items = std::vector<Domain>{sampleDomain()};
  l.NextCursor = "c";
  EXPECT_EQ(*encodeJsonIndent(l), R"({
  "items": [
    {
      "created_at": "2024-03-05T10:20:30.5+02:00",
      "description": "d",
      "id": "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "name": "n",
      "reachability": {
        "heartbeat_interval": "30s",
        "stale_after": "2m"
      }
    }
  ],
  "next_cursor": "c"
}
)");
  Everything e;
  // Engaged but empty containers stay on one line as {} or [], both as fields and inside a
  // free-form value, instead of opening an indented block.
  e.Labels.emplace();
  e.Tags.emplace();
  e.Value = JsonValue(JsonObject{{"a", JsonArray{}}, {"b", JsonObject{}}});
  EXPECT_EQ(*encodeJsonIndent(e), R"({
  "blob": null,
  "count32": 0,
  "double": 0,
  "enabled": false,
  "float": 0,
  "int": 0,
  "kind": "",
  "labels": {},
  "relay_node_id": null,
  "tags": [],
  "value": {
    "a": [],
    "b": {}
  }
}
)");
  EXPECT_EQ(*encodeJsonIndent(std::vector<int>{}), "[]\n");
}

TEST(JsonWrite, TextEscaping) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : {
           Case{"a<b", R"("a\u003cb")"},
           Case{"<>&", R"("\u003c\u003e\u0026")"},
           Case{"\"\\/", R"("\"\\/")"},
           Case{"\b\f\n\r\t", R"("\b\f\n\r\t")"},
           Case{std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
           Case{"\x7f", "\"\x7f\""},
           Case{"\u2028\u2029", R"("\u2028\u2029")"},
           Case{"a\xff" "b", R"("a\ufffdb")"},
           Case{"a\xc3", R"("a\ufffd")"},
           Case{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
           Case{"é😀", "\"é😀\""},
           // Long texts: each kind of byte inside and past a sixteen-byte run.
           Case{"0123456789abcdefghij", R"("0123456789abcdefghij")"},
           Case{"0123456789abcde\"x", R"("0123456789abcde\"x")"},
           Case{"0123456789abcdef\x7f" "0123456789abcdef\n", "\"0123456789abcdef\x7f" "0123456789abcdef\\n\""},
           Case{"0123456789abcdefé0123456789abcde&", R"("0123456789abcdefé0123456789abcde\u0026")"},
           Case{"0123456789abcdef0123456789abcdef\x01\\>", R"("0123456789abcdef0123456789abcdef\u0001\\\u003e")"},
           Case{"0123456789abcdef\xff" "0123456789abcdef", R"("0123456789abcdef\ufffd0123456789abcdef")"},
       }) {
    EXPECT_EQ(*encodeJson(c.in), c.want) << c.in;
  }
  // Keys are escaped the same way.
  EXPECT_EQ(*encodeJson(std::map<std::string, int>{{"<k>", 1}}), R"({"\u003ck\u003e":1})");
}

TEST(JsonWrite, NumbersInShortestFormAtTheirPrecision) {
  struct D {
    double v;
    const char* want;
  };
  // Plain decimals are used from 1e-6 up to below 1e21 and exponents outside that range, so cases
  // sit on both sides of each limit. Negative zero keeps its sign.
  for (const D& c : {D{0, "0"}, D{-0.0, "-0"}, D{0.1, "0.1"}, D{1.0 / 3, "0.3333333333333333"}, D{1e-6, "0.000001"},
                     D{1e-7, "1e-7"}, D{1.5e-7, "1.5e-7"}, D{123456789, "123456789"}, D{-2.5, "-2.5"},
                     D{1e20, "100000000000000000000"}, D{1e21, "1e+21"}, D{1.5e300, "1.5e+300"},
                     D{5e-324, "5e-324"}, D{1e-100, "1e-100"}}) {
    EXPECT_EQ(*encodeJson(c.v), c.want) << c.want;
  }
  struct F {
    float v;
    const char* want;
  };
  // 123456789.0f is stored as 123456792; the digits 12345679 already identify that float, so a
  // zero pads the last place: 123456790. 16777217 is 2^24 + 1 and rounds to 16777216 before
  // encoding.
  for (const F& c : {F{123456789.0f, "123456790"}, F{0.1f, "0.1"}, F{1e-7f, "1e-7"}, F{16777217.0f, "16777216"},
                     F{1e20f, "100000000000000000000"}, F{3.4028235e38f, "3.4028235e+38"}}) {
    EXPECT_EQ(*encodeJson(c.v), c.want) << c.want;
  }
  EXPECT_EQ(*encodeJson(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  // 2^64 - 1, above the int64 range: a signed conversion on the way would show as -1.
  EXPECT_EQ(*encodeJson(std::uint64_t{18446744073709551615u}), "18446744073709551615");
}

TEST(JsonWrite, FailsAsAWholeOnValuesWithoutAWireForm) {
  struct Case {
    const char* name;
    Result<std::string> (*json)();
    const char* err;
  };
  const Case cases[] = {
      {"NaN", [] { return encodeJson(std::nan("")); }, "json: unsupported value: NaN"},
      {"+Inf", [] { return encodeJson(std::numeric_limits<double>::infinity()); }, "json: unsupported value: +Inf"},
      {"-Inf float", [] { return encodeJson(-std::numeric_limits<float>::infinity()); }, "json: unsupported value: -Inf"},
      {"NaN in a record",
       [] {
         Everything e;
         e.Double = std::nan("");
         return encodeJsonIndent(e);
       },
       "json: unsupported value: NaN"},
      {"NaN in a free-form value",
       [] {
         Everything e;
         e.Value = JsonValue(JsonArray{std::nan("")});
         return encodeJson(e);
       },
       "json: unsupported value: NaN"},
      {"year 10000",
       [] {
         Domain d;
         // 253402300800 seconds after the start of 1970 is 10000-01-01T00:00:00Z, the first second
         // whose year needs five digits.
         d.CreatedAt = Time(253402300800);
         return encodeJson(d);
       },
       "Time.MarshalJSON: year outside of range [0,9999]"},
      {"a held text that is no JSON",
       [] {
         Parameter p;
         p.Default.emplace().raw = "{";
         return encodeJson(p);
       },
       "json: error calling MarshalJSON for type BlueprintParameter_Default: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    auto r = c.json();
    // ASSERT leaves the whole test at the first case that encodes, since error() below needs a
    // failed result.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.err) << c.name;
  }
}

TEST(JsonWrite, OwnJsonFormIsCompactedEscapedAndReindented) {
  Parameter p;
  p.Name = "p";
  // The raw text keeps its key order and number spelling: b stays before a and 1.50 is not
  // shortened to 1.5. Only the white space outside strings and the <, & and > characters change.
  p.Default.emplace().raw = "{ \"b\" : [1.50, \"<&>\"] ,\n \"a\":{} }";
  EXPECT_EQ(*encodeJson(p), R"({"default":{"b":[1.50,"\u003c\u0026\u003e"],"a":{}},"name":"p"})");
  EXPECT_EQ(*encodeJsonIndent(p), R"({
  "default": {
    "b": [
      1.50,
      "\u003c\u0026\u003e"
    ],
    "a": {}
  },
  "name": "p"
}
)");
  // Replaces the held value with a fresh one that was given no text. The optional is still
  // engaged, so the key stays and null is written.
  p.Default.emplace();
  EXPECT_EQ(*encodeJson(p), R"({"default":null,"name":"p"})");
}

}  // namespace
}  // namespace ondrik::codec::testing

namespace ondrik::codec::testing {
namespace {

// Keeps each piece an encoder hands on; fails from the `failAt`th on.
struct Pieces final : TextSink {
  std::vector<std::string> got;
  std::size_t failAt = SIZE_MAX;
  Result<void> put(std::string_view text) override {
    // got.size() + 1 is the number of the piece being put, so failAt = 1 refuses the first, and
    // the default SIZE_MAX is never reached.
    if (got.size() + 1 >= failAt) {
      // Refused pieces are kept too, so got.size() counts every call to put.
      got.emplace_back(text);
      return fail(newError("output: write failed"));
    }
    got.emplace_back(text);
    return ok();
  }
  std::string joined() const {
    std::string all;
    for (const auto& p : got) all += p;
    return all;
  }
};

// `depth` arrays (or objects under "k") inside each other, `count` times.
JsonValue nested(int count, int depth, bool objects) {
  JsonObject top;
  for (int i = 0; i < count; ++i) {
    // Starts from the innermost number and wraps it outwards: nested(1, 3, false) gives
    // {"a0":[[[1]]]}.
    JsonValue v(1.0);
    for (int d = 0; d < depth; ++d) {
      // Moved in, not copied from an initializer list: a copy costs the depth.
      if (objects) {
        JsonObject o;
        o.emplace("k", std::move(v));
        v = JsonValue(std::move(o));
      } else {
        JsonArray a;
        a.push_back(std::move(v));
        v = JsonValue(std::move(a));
      }
    }
    top.emplace("a" + std::to_string(i), std::move(v));
  }
  return JsonValue(std::move(top));
}

// Indented text grows with the square of the depth: a long document reaches
// the sink in pieces of about the spill size, the same bytes as the whole
// text, and a short one in one piece once complete.
TEST(Spill, LongDocumentsReachTheSinkInBoundedPieces) {
  struct Case {
    const char* name;
    JsonValue doc;
    bool yaml;
    std::size_t pieces;  // at least
  };
  // At two spaces a level, 1200 nested arrays indent about 1.4 million bytes going in and as many
  // coming out, so three make about 8.6 million. The deepest line, near 2400 bytes, fits in the 8
  // KiB allowed past the spill size.
  Case cases[] = {
      {"json arrays", nested(3, 1200, false), false, 4},
      {"yaml mappings", nested(3, 1000, true), true, 2},
      {"short json", nested(1, 3, false), false, 1},
      {"short yaml", nested(1, 3, true), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pieces sink;
    ASSERT_TRUE((c.yaml ? encodeYamlTo(c.doc, sink) : encodeJsonIndentTo(c.doc, sink)).has_value());
    EXPECT_EQ(sink.joined(), c.yaml ? *encodeYaml(c.doc) : *encodeJsonIndent(c.doc));
    EXPECT_GE(sink.got.size(), c.pieces);
    // Long documents have only a lower bound, but a short one must arrive in exactly one piece.
    if (c.pieces == 1) {
      EXPECT_EQ(sink.got.size(), 1u);
    }
    // A piece ends at the first line break past the spill size.
    for (const auto& p : sink.got) EXPECT_LT(p.size(), kSpillBytes + 8 * 1024);
  }
}

TEST(Spill, AFailedSinkEndsTheEncoding) {
  for (bool yaml : {false, true}) {
    SCOPED_TRACE(yaml ? "yaml" : "json");
    Pieces sink;
    sink.failAt = 1;
    const JsonValue doc = nested(3, 1200, yaml);
    auto r = yaml ? encodeYamlTo(doc, sink) : encodeJsonIndentTo(doc, sink);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "output: write failed");
    // One call in total: nothing was put after the refusal.
    EXPECT_EQ(sink.got.size(), 1u);
  }
}

}  // namespace
}  // namespace ondrik::codec::testing
