#include <cmath>

#include <gtest/gtest.h>

#include "tests/internal/platform/codec/records.h"

namespace ondrik::codec::testing {
namespace {

const Uuid kId = *Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

Domain sampleDomain(std::string name) {
  Domain d;
  d.CreatedAt = *Time::parse("2024-03-05T10:20:30.500+02:00");
  d.Description = "d";
  d.Id = kId;
  d.Name = std::move(name);
  d.Reachability_ = {"30s", "2m"};
  d.TtlSeconds = 5;
  return d;
}

TEST(Yaml, RecordsUseLowerCasedFieldNamesAndOmitNothing) {
  EXPECT_EQ(*encodeYaml(Domain{}), R"(createdat: 0001-01-01T00:00:00Z
description: null
id: 00000000-0000-0000-0000-000000000000
name: ""
reachability:
  heartbeatinterval: ""
  staleafter: ""
ttlseconds: null
)");
  EXPECT_EQ(*encodeYaml(Everything{}), R"(blob: []
caveatcontext: null
count32: 0
double: 0
enabled: false
float: 0
int: 0
kind: ""
labels: {}
relaynodeid: null
tags: null
threestate: null
value: null
)");
  EXPECT_EQ(*encodeYaml(EmptyRecord{}), "{}\n");
  EXPECT_EQ(*encodeYaml(std::vector<std::string>{}), "[]\n");
}

TEST(Yaml, ListsNestedRecordsAndEmbedding) {
  DomainList l;
  l.Items = std::vector<Domain>{sampleDomain("a"), sampleDomain("b")};
  EXPECT_EQ(*encodeYaml(l), R"(items:
  - createdat: 2024-03-05T10:20:30.5+02:00
    description: d
    id: 6ba7b810-9dad-11d1-80b4-00c04fd430c8
    name: a
    reachability:
      heartbeatinterval: 30s
      staleafter: 2m
    ttlseconds: 5
  - createdat: 2024-03-05T10:20:30.5+02:00
    description: d
    id: 6ba7b810-9dad-11d1-80b4-00c04fd430c8
    name: b
    reachability:
      heartbeatinterval: 30s
      staleafter: 2m
    ttlseconds: 5
nextcursor: null
)");
  EXPECT_EQ(*encodeYaml(DomainList{}), "items: []\nnextcursor: null\n");

  RotationPayload p;
  p.NodeID = "n1";
  EXPECT_EQ(*encodeYaml(p), R"(domainresponse:
  createdat: 0001-01-01T00:00:00Z
  description: null
  id: 00000000-0000-0000-0000-000000000000
  name: ""
  reachability:
    heartbeatinterval: ""
    staleafter: ""
  ttlseconds: null
node_id: n1
note: ""
)");
}

TEST(Yaml, WiderIndentation) {
  // Four blanks per level: a list under its key by four, the keys of a list
  // item behind its "- ", a record inside the item four further than the list.
  DomainList l;
  l.Items = std::vector<Domain>{sampleDomain("a")};
  EXPECT_EQ(*encodeYaml(l, 4), R"(items:
    - createdat: 2024-03-05T10:20:30.5+02:00
      description: d
      id: 6ba7b810-9dad-11d1-80b4-00c04fd430c8
      name: a
      reachability:
        heartbeatinterval: 30s
        staleafter: 2m
      ttlseconds: 5
nextcursor: null
)");
  std::map<std::string, std::vector<std::string>> m{{"k", {" lead", "l1\nl2"}}};
  EXPECT_EQ(*encodeYaml(m, 4), "k:\n    - ' lead'\n    - |-\n      l1\n      l2\n");
  EXPECT_EQ(*encodeYaml(std::string(" a\nb"), 4), "|4-\n     a\n    b\n");
}

TEST(Yaml, ValuesOfEveryKind) {
  Everything e;
  e.Blob = Bytes{"hi"};
  e.CaveatContext = JsonObject{};
  e.Double = 1e6;
  e.Float = 0.1f;
  e.Int = -3;
  e.Labels = std::map<std::string, std::string>{
      {"item10", "x"}, {"item2", "x"}, {"a", "x"}, {"B", "x"}, {"b1", "x"}, {"b_", "x"}, {"a1", "x"}, {"ab", "x"}};
  e.RelayNodeId = kId;
  e.Tags = std::vector<std::string>{"a\nb", ""};
  e.ThreeState.set("on");
  e.Value = JsonValue(JsonArray{JsonArray{1, 2.5}, JsonArray{}, JsonObject{{"k", JsonArray{3}}}, nullptr, true});
  EXPECT_EQ(*encodeYaml(e), R"(blob:
  - 104
  - 105
caveatcontext: {}
count32: 0
double: 1e+06
enabled: false
float: 0.1
int: -3
kind: ""
labels:
  B: x
  a: x
  a1: x
  ab: x
  b_: x
  b1: x
  item2: x
  item10: x
relaynodeid: 6ba7b810-9dad-11d1-80b4-00c04fd430c8
tags:
  - |-
    a
    b
  - ""
threestate: "on"
value:
  - - 1
    - 2.5
  - []
  - k:
      - 3
  - null
  - true
)");
  EXPECT_EQ(*encodeYaml(JsonValue(JsonArray{std::nan(""), INFINITY, -INFINITY, 1e-5, 123456.0})),
            "- .nan\n- .inf\n- -.inf\n- 1e-05\n- 123456\n");
}

TEST(Yaml, TextQuoting) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : {
           // Plain where it reads back as the same text.
           Case{"nope", "nope"}, Case{"a:b", "a:b"}, Case{"a#b", "a#b"}, Case{"it's", "it's"}, Case{"é", "é"},
           Case{"1.2.3", "1.2.3"}, Case{"a b", "a b"}, Case{"30s", "30s"},
           // Text that would read as another type.
           Case{"", "\"\""}, Case{"no", "\"no\""}, Case{"Off", "\"Off\""}, Case{"y", "\"y\""},
           Case{"true", "\"true\""}, Case{"False", "\"False\""}, Case{"null", "\"null\""}, Case{"~", "\"~\""},
           Case{"123", "\"123\""}, Case{"-1", "\"-1\""}, Case{"+1", "\"+1\""}, Case{"1.5", "\"1.5\""},
           Case{".5", "\".5\""}, Case{"1e3", "\"1e3\""}, Case{"0x1F", "\"0x1F\""}, Case{"0o17", "\"0o17\""},
           Case{"1_000", "\"1_000\""}, Case{"09", "\"09\""}, Case{".inf", "\".inf\""}, Case{"-.Inf", "\"-.Inf\""},
           Case{"1:20", "\"1:20\""}, Case{"190:20:30.15", "\"190:20:30.15\""}, Case{"2024-01-01", "\"2024-01-01\""},
           Case{"2024-1-2", "\"2024-1-2\""}, Case{"2024-03-05T10:20:30Z", "\"2024-03-05T10:20:30Z\""},
           Case{"2001-12-14 21:59:43.10", "\"2001-12-14 21:59:43.10\""},
           // Not a number or a date after all.
           Case{"2024-13-01", "2024-13-01"}, Case{"1:70", "1:70"}, Case{"0x", "0x"}, Case{"-", "'-'"},
           // Quoted because of YAML's own syntax.
           Case{"- a", "'- a'"}, Case{"a: b", "'a: b'"}, Case{"a:", "'a:'"}, Case{"#x", "'#x'"},
           Case{"a #b", "'a #b'"}, Case{" lead", "' lead'"}, Case{"trail ", "'trail '"}, Case{"'q", "'''q'"},
           Case{"\"q", "'\"q'"}, Case{"@x", "'@x'"}, Case{"---", "'---'"}, Case{"{a}", "'{a}'"},
           Case{"*a", "'*a'"}, Case{"!x", "'!x'"},
           // Characters only a double-quoted text can hold.
           Case{"a\tb", "\"a\\tb\""}, Case{"a\x01", "\"a\\x01\""}, Case{"😀", "\"\\U0001F600\""},
           Case{"a\rb", "\"a\\rb\""}, Case{"x\u0085", "\"x\\N\""}, Case{"\xef\xbb\xbfx", "\"\\uFEFFx\""},
           Case{"a \nb", "\"a \\nb\""}, Case{"a\n b", "|-\n  a\n   b"},
       }) {
    EXPECT_EQ(*encodeYaml(c.in), c.want + "\n") << c.in;
  }
}

TEST(Yaml, BlockAndBinaryTexts) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : {
           Case{"a\nb", "|-\n  a\n  b\n"},
           Case{"a\nb\n", "|\n  a\n  b\n"},
           Case{"a\n\n", "|+\n  a\n\n"},
           Case{" a\nb", "|2-\n   a\n  b\n"},
           Case{"\na", "|2-\n\n  a\n"},
           Case{"\xff", "!!binary /w==\n"},
           Case{std::string(60, '\xff'),
                "!!binary |\n  " + std::string(70, '/') + "\n  " + std::string(10, '/') + "\n"},
       }) {
    EXPECT_EQ(*encodeYaml(c.in), c.want) << c.in;
  }
  std::map<std::string, std::string> m{{"k", "l1\nl2"}, {"bin", "\xfe"}, {std::string(130, 'k'), "v"},
                                       {"multi\nline", "x"}};
  EXPECT_EQ(*encodeYaml(m), "bin: !!binary /g==\nk: |-\n  l1\n  l2\n? " + std::string(130, 'k') +
                                "\n: v\n? |-\n  multi\n  line\n: x\n");
}

TEST(Yaml, UnionHasNoYamlForm) {
  Parameter p;
  p.Name = "p";
  EXPECT_EQ(*encodeYaml(p), "default: null\nname: p\n");
  p.Default.emplace().raw = "5";
  EXPECT_EQ(*encodeYaml(p), "default: {}\nname: p\n");
}

TEST(Yaml, NaturalKeyOrder) {
  struct Case {
    const char* a;
    const char* b;
  };
  for (const Case& c : {Case{"item2", "item10"}, Case{"B", "a"}, Case{"a", "a1"}, Case{"a1", "ab"},
                        Case{"b_", "b1"}, Case{"1a", "1_"}, Case{"x1a", "x01"}, Case{"a1", "a01"},
                        // digit runs beyond any integer type, with and without counted zeros
                        Case{"v9223372036854775807", "v9223372036854775808"},
                        Case{"v99999999999999999999", "v0100000000000000000000"},
                        Case{"a50000000000000000000000", "a51000000000000000000000"}}) {
    EXPECT_TRUE(YamlEmitter::naturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(YamlEmitter::naturalLess(c.b, c.a)) << c.b << " !< " << c.a;
  }
}

}  // namespace
}  // namespace ondrik::codec::testing
