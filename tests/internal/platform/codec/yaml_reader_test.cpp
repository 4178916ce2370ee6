#include "internal/platform/codec/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

namespace ondrik::codec {
namespace {

// What aliases may add to a document here: as much as it may hold.
constexpr std::size_t kAliasBudget = 1048576;

TEST(YamlDocument, TypesPlainScalarsAndKeepsQuotedOnesText) {
  struct Case {
    const char* yaml;
    const char* json;
  };
  const Case cases[] = {
      {"", "null"},
      {"# only a comment\n", "null"},
      {"---\n", "null"},
      // Flow syntax: a JSON document is a revision document.
      {R"({"b": [1, "x"], "a": {"c": null}})", R"({"a":{"c":null},"b":[1,"x"]})"},
      {"n: 123\nq: \"123\"\ns: '123'\nblock: |\n  123\n", R"({"block":"123\n","n":123,"q":"123","s":"123"})"},
      {"t: true\nT: TRUE\ny: yes\nno_: off\n", R"({"T":true,"no_":"off","t":true,"y":"yes"})"},
      {"a: ~\nb:\nc: null\nd: \"null\"\n", R"({"a":null,"b":null,"c":null,"d":"null"})"},
      {"hex: 0x1F\noct: 0o17\nold: 017\nsep: 1_000\nneg: -42\nplus: +7\n",
       R"({"hex":31,"neg":-42,"oct":15,"old":15,"plus":7,"sep":1000})"},
      {"big: 18446744073709551615\nf: 1.5\ne: 1e3\ndot: .5\nnotnum: 1.2.3\n",
       R"({"big":18446744073709551615,"dot":0.5,"e":1000,"f":1.5,"notnum":"1.2.3"})"},
      {"d: 2024-01-31\nshort: 2024-1-5\nq: \"2024-01-31\"\nbad: 2024-02-30\n",
       R"({"bad":"2024-02-30","d":"2024-01-31T00:00:00Z","q":"2024-01-31","short":"2024-01-05T00:00:00Z"})"},
      {"z: 2024-01-31T10:20:30Z\noff: 2024-01-31t10:20:30.500+02:00\nsp: 2024-01-31 10:20:30.000\n",
       R"({"off":"2024-01-31T10:20:30.5+02:00","sp":"2024-01-31T10:20:30Z","z":"2024-01-31T10:20:30Z"})"},
      {"s: !!str 5\ni: !!int \"5\"\nf: !!float 2\nlocal: !thing 5\n", R"({"f":2,"i":5,"local":"5","s":"5"})"},
      {"\"123\": quoted key\n", R"({"123":"quoted key"})"},
      // Only the first document counts; the broken second one is never read.
      {"a: 1\n---\n]: x:\n", R"({"a":1})"},
      // Capitalised spellings sort before the exact key, which then wins the decode.
      {"rules: 1\nRules: 2\n", R"({"Rules":2,"rules":1})"},
      // Written as escapes, control characters are text; tab and CR are allowed raw.
      {"a: \"b\\0c\\x1b\"\r\nb: 'x\ty'\r\n", R"({"a":"b\u0000c\u001b","b":"x\ty"})"},
  };
  for (const auto& c : cases) {
    auto json = yamlDocumentToJson(c.yaml, kAliasBudget);
    ASSERT_TRUE(json.has_value()) << c.yaml << ": " << json.error().text();
    EXPECT_EQ(*json, c.json) << c.yaml;
  }
}

TEST(YamlDocument, AnchorsAliasesAndMergeKeys) {
  auto json = yamlDocumentToJson(
      "base: &b {action: allow, protocol: tcp}\n"
      "extra: &e {source_cidr: 10.0.0.0/8, protocol: udp}\n"
      "rules:\n"
      "  - <<: *b\n"
      "    protocol: icmp\n"
      "  - <<: [*e, *b]\n"
      "  - \"<<\": *b\n"
      "same: *b\n",
      kAliasBudget);
  ASSERT_TRUE(json.has_value()) << json.error().text();
  EXPECT_EQ(*json,
            R"({"base":{"action":"allow","protocol":"tcp"},"extra":{"protocol":"udp","source_cidr":"10.0.0.0/8"},)"
            R"("rules":[{"action":"allow","protocol":"icmp"},{"action":"allow","protocol":"udp","source_cidr":"10.0.0.0/8"},)"
            R"({"\u003c\u003c":{"action":"allow","protocol":"tcp"}}],"same":{"action":"allow","protocol":"tcp"}})");
}

TEST(YamlDocument, Failures) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string err;  // the whole text, or its start when it ends in "..."
  };
  std::string deep(5000, '[');
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Ten times more nodes on each line.
  for (char c = 'b'; c <= 'h'; ++c) {
    const char p = static_cast<char>(c - 1);
    bomb += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", c, p);
  }
  const Case cases[] = {
      {"repeated key", "rules: []\nselector: {}\nrules: []\n", "parse: line 3: mapping key \"rules\" already defined at line 1"},
      {"plain and quoted spellings repeat", "a: 1\n\"a\": 2\n", "parse: line 2: mapping key \"a\" already defined at line 1"},
      {"repeated key in a nested mapping", "rules:\n  - action: allow\n    action: deny\n",
       "parse: line 3: mapping key \"action\" already defined at line 2"},
      {"syntax", "rules: [1, 2\n", "parse: line 2, column 1: ..."},
      {"bad tag value", "a: !!int x\n", "parse: line 1: cannot decode \"x\" as !!int"},
      {"merge of a scalar", "a:\n  <<: 5\n", "parse: line 2: map merge requires a mapping or a sequence of mappings as its value"},
      {"alias inside its own node", "a: &x [*x]\n", "parse: line 1: alias *x refers to the node that holds it"},
      {"alias expansion", bomb, "parse: line 6: aliases expand past the 1048576-byte limit"},
      {"nesting too deep", deep, "parse: line 1: the document nests 500 levels deep, past the 499-level limit"},
      {"a NUL in a plain scalar", std::string("a: b\0c\n", 7), "parse: line 1, column 5: control character 0x00 is not allowed"},
      {"a NUL in a quoted scalar", std::string("a: 1\nb: \"x\0\"\n", 13),
       "parse: line 2, column 6: control character 0x00 is not allowed"},
      {"a NUL in a key", std::string("a\0: b\n", 6), "parse: line 1, column 2: control character 0x00 is not allowed"},
      {"another control byte", "a: b\x1b[2J\n", "parse: line 1, column 5: control character 0x1b is not allowed"},
      {"DEL", "a: \x7f\n", "parse: line 1, column 4: control character 0x7f is not allowed"},
      {"integer key", "rules: []\n123: x\n", "normalise: line 2: mapping key 123 is an integer, not a string"},
      {"boolean key", "true: x\n", "normalise: line 1: mapping key true is a boolean, not a string"},
      {"null key", "~: x\n", "normalise: line 1: mapping key null is a null, not a string"},
      {"date key", "2024-01-31: x\n", "normalise: line 1: mapping key 2024-01-31 is a timestamp, not a string"},
      {"sequence key", "? [a]\n: x\n", "normalise: line 1: mapping key [...] is a sequence, not a string"},
      {"infinity", "a: .inf\n", "normalise: json: unsupported value: +Inf"},
      {"not a number", "a: [.NaN]\n", "normalise: json: unsupported value: NaN"},
      {"zone of 24 hours", "a: 2024-01-31T00:00:00+24:00\n", "normalise: line 1: timestamp 2024-01-31T00:00:00+24:00: ..."},
  };
  for (const auto& c : cases) {
    auto json = yamlDocumentToJson(c.yaml, kAliasBudget);
    ASSERT_FALSE(json.has_value()) << c.name << ": " << *json;
    const std::string text = json.error().text();
    if (c.err.ends_with("..."))
      EXPECT_TRUE(text.starts_with(c.err.substr(0, c.err.size() - 3))) << c.name << ": " << text;
    else
      EXPECT_EQ(text, c.err) << c.name;
  }
}

// The parser takes 499 levels of nodes, the top one included, and names the
// level past them where it stopped.
TEST(YamlDocument, NestingIsBoundedAndTheLimitNamed) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string err;  // empty: accepted
  };
  // Each mapping's value is a mapping one level deeper, its key one more.
  std::string block;
  for (int i = 0; i < 600; ++i) block += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  const Case cases[] = {
      {"499 sequences", std::string(499, '[') + std::string(499, ']'), ""},
      {"498 sequences around a scalar", std::string(498, '[') + "x" + std::string(498, ']'), ""},
      {"500 sequences", std::string(500, '[') + std::string(500, ']'),
       "parse: line 1: the document nests 500 levels deep, past the 499-level limit"},
      {"499 sequences around a scalar", std::string(499, '[') + "x" + std::string(499, ']'),
       "parse: line 1: the document nests 500 levels deep, past the 499-level limit"},
      {"mappings in block style", block,
       "parse: line 499: the document nests 500 levels deep, past the 499-level limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto json = yamlDocumentToJson(c.yaml, kAliasBudget);
    if (c.err.empty()) {
      EXPECT_TRUE(json.has_value()) << json.error().text();
    } else {
      ASSERT_FALSE(json.has_value());
      EXPECT_EQ(json.error().text(), c.err);
    }
  }
}

// `levels` lines, each 400 sequences around an alias of the line before.
std::string chain(int levels) {
  std::string doc;
  for (int k = 0; k < levels; ++k) {
    const std::string inner = k == 0 ? "x" : fmt::format("*a{}", k - 1);
    doc += fmt::format("a{0}: &a{0} {1}{2}{3}\n", k, std::string(400, '['), inner, std::string(400, ']'));
  }
  return doc;
}

// Each alias is charged the bytes it repeats: its nodes' text and a byte
// for each node. The budget is the caller's; a charge up to it passes. And
// however few their bytes, aliases nest a document only so deep.
TEST(YamlDocument, AliasesAreBoundedInBytesAndDepth) {
  const std::string bigText(100000, 'x');
  std::string scalarBomb = "a: &a " + bigText + "\nb:\n";
  for (int i = 0; i < 20000; ++i) scalarBomb += "  - *a\n";
  struct Case {
    const char* name;
    std::string yaml;
    std::size_t budget;
    std::string err;  // empty: accepted
  };
  const Case cases[] = {
      {"a scalar's text and one byte", "a: &a xyz\nb: *a\n", 4, ""},
      {"a byte over", "a: &a xyz\nb: *a\n", 3, "parse: line 2: aliases expand past the 3-byte limit"},
      // The sequence, "x" and "yy": 1 + 2 + 3.
      {"a sequence counts its nodes", "a: &a [x, yy]\nb: *a\nc: *a\n", 12, ""},
      {"twice a sequence, a byte over", "a: &a [x, yy]\nb: *a\nc: *a\n", 11,
       "parse: line 3: aliases expand past the 11-byte limit"},
      // An alias inside what is aliased is charged again with its holder:
      // [x] twice (3 each), then [[x], [x]] (7).
      {"nested aliases", "a: &a [x]\nb: &b [*a, *a]\nc: *b\n", 6 + 7, ""},
      {"nested aliases, a byte over", "a: &a [x]\nb: &b [*a, *a]\nc: *b\n", 6 + 6,
       "parse: line 3: aliases expand past the 12-byte limit"},
      {"a merge key is an alias", "a: &a {k: v}\nb: {<<: *a}\n", 4, "parse: line 2: aliases expand past the 4-byte limit"},
      {"one large text many times", scalarBomb, kAliasBudget, "parse: line 13: aliases expand past the 1048576-byte limit"},
      {"nothing aliased", "a: &a " + bigText + "\n", 0, ""},
      // Each line nests the one before 400 levels deeper, few bytes each.
      {"aliases nest past the depth the walks take", chain(3), kAliasBudget,
       "parse: line 3: aliases nest the document deeper than 1000 levels"},
      {"nested within the depth", chain(2), kAliasBudget, ""},
  };
  for (const auto& c : cases) {
    auto json = yamlDocumentToJson(c.yaml, c.budget);
    if (c.err.empty()) {
      EXPECT_TRUE(json.has_value()) << c.name << ": " << json.error().text();
    } else {
      ASSERT_FALSE(json.has_value()) << c.name;
      EXPECT_EQ(json.error().text(), c.err) << c.name;
    }
  }
}

}  // namespace
}  // namespace ondrik::codec
