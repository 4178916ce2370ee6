#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/internal/platform/codec/records.h"
#include "tests/testkit/temp_dir.h"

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
           // YAML 1.1's merge and value keys, and a date shape that a YAML 1.1
           // reader takes as a time it then cannot make.
           Case{"<<", "\"<<\""}, Case{"=", "\"=\""}, Case{"2024-13-01", "\"2024-13-01\""},
           // Numbers whatever their size, and forms a YAML 1.2 reader takes
           // for numbers it then cannot read.
           Case{"1e400", "\"1e400\""}, Case{"-1e400", "\"-1e400\""}, Case{"6e61188", "\"6e61188\""},
           Case{"0o" + std::string(30, '7'), "\"0o" + std::string(30, '7') + "\""},
           Case{std::string(40, '9'), "\"" + std::string(40, '9') + "\""}, Case{"+_", "\"+_\""},
           Case{"0o_", "\"0o_\""}, Case{"-._", "\"-._\""},
           // Not a number or a date after all.
           Case{"1:70", "1:70"}, Case{"0x", "0x"}, Case{"-", "'-'"},
           // Quoted because of YAML's own syntax.
           Case{"- a", "'- a'"}, Case{"a: b", "'a: b'"}, Case{"a:", "'a:'"}, Case{"#x", "'#x'"},
           Case{"a #b", "'a #b'"}, Case{" lead", "' lead'"}, Case{"trail ", "'trail '"}, Case{"'q", "'''q'"},
           Case{"\"q", "'\"q'"}, Case{"@x", "'@x'"}, Case{"---", "'---'"}, Case{"{a}", "'{a}'"},
           Case{"*a", "'*a'"}, Case{"!x", "'!x'"},
           // Characters only a double-quoted text can hold.
           Case{"a\tb", "\"a\\tb\""}, Case{"a\x01", "\"a\\x01\""}, Case{"😀", "\"\\U0001F600\""},
           Case{"a\rb", "\"a\\rb\""}, Case{"x\u0085", "\"x\\N\""}, Case{"\xef\xbb\xbfx", "\"\\uFEFFx\""},
           Case{"a \nb", "\"a \\nb\""}, Case{"a\n b", "|-\n  a\n   b"}, Case{"a\u2028b", "\"a\\Lb\""},
           Case{"\u2029", "\"\\P\""}, Case{"a\u2028\nb\u2029", "\"a\\L\\nb\\P\""},
       }) {
    EXPECT_EQ(*encodeYaml(c.in), c.want + "\n") << c.in;
  }
}

// The one node of a document written by `write`, without the document's
// frame: a list item's text, or a mapping key's.
template <class Write>
std::string item(Write write) {
  YamlEmitter e;
  e.beginSequence();
  write(e);
  e.endSequence();
  const std::string out = e.finish();
  return out.substr(2, out.size() - 3);  // "- <item>\n"
}

// Whether `s` is UTF-8 (no overlong form, surrogate or code point past
// U+10FFFF); any other text is written as !!binary.
bool wellFormed(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = [&s](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = b(i);
    const size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0) return false;
    unsigned cp = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b(i + k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n;
  }
  return true;
}

// What the full analysis writes for `s`: a tagged scalar always takes it, and
// the tag is all it adds in front.
std::string analysed(std::string_view s, YamlEmitter::Style style) {
  const std::string tagged = item([&s, style](YamlEmitter& e) { e.scalar(s, "str", style); });
  return tagged.starts_with("!!str ") ? tagged.substr(6) : std::string();
}

// The untagged writers of `s` let it stand plain exactly where the analysis
// lets it: a text where it reads back as itself, a key also only when short
// enough to be a simple one. Where they do not, the same general analysis
// writes them, so the plain form is the only one to compare.
void expectPlainWhereTheAnalysisIs(const std::string& s, const std::string& trace) {
  const bool plain = analysed(s, YamlEmitter::Style::Plain) == s;
  const bool text = plain && wellFormed(s) && !yamlNeedsQuotes(s);
  EXPECT_EQ(item([&s](YamlEmitter& e) { e.plain(s); }) == s, plain) << trace;
  EXPECT_EQ(item([&s](YamlEmitter& e) { e.string(s); }) == s, text) << trace;
  YamlEmitter m;
  m.beginMapping();
  m.key(s);
  m.plain("v");
  m.endMapping();
  EXPECT_EQ(m.finish() == s + ": v\n", text && !s.empty() && s.size() <= 128) << trace;
}

// The reference above: a tag changes no choice of style.
TEST(Yaml, TaggedScalarsTakeTheAnalysedStyle) {
  using Style = YamlEmitter::Style;
  struct Case {
    std::string in;
    Style style;
    std::string want;
  };
  for (const Case& c : {Case{"a", Style::Plain, "a"}, Case{"a: b", Style::Plain, "'a: b'"},
                        Case{"a ", Style::Plain, "'a '"}, Case{"#a", Style::Plain, "'#a'"},
                        Case{"a\tb", Style::Plain, "\"a\\tb\""}, Case{"true", Style::Plain, "true"},
                        Case{"true", Style::DoubleQuoted, "\"true\""}}) {
    EXPECT_EQ(analysed(c.in, c.style), c.want) << c.in;
  }
}

TEST(Yaml, DirectPathWritesWhatTheAnalysisWrites) {
  const std::string rows[] = {
      // plain, and the words and numbers that would read as something else
      "a", "plain text", "tenant-5-edge", "30s", "eu-west-1", "10.1.2.0/24", "it's", "a,b", "a[b]", "a{b}",
      "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "fba7b810-9dad-11d1-80b4-00c04fd430c8", "", "~", "null", "Null",
      "nullx", "true", "TRUE", "tru", "False", "y", "Y", "yes", "Yes", "YES", "yess", "n", "no", "NO", "nope",
      "on", "On", "ON", "off", "Off", "OFF", "o", "12", "-12", "+12", "012", "08", "0x1F", "0xZZ", "0o7", "0b101",
      "1_000", "_1", "1.5", ".5", "5.", "1e3", "1e", "-.inf", ".NaN", ".nanx", "9223372036854775808",
      "18446744073709551616", "1e400", "1e-400",
      // times and base-60 numbers
      "2024-03-05", "2024-3-5", "2024-02-30", "2024-03-05T10:20:30Z", "2024-03-05T10:20:30.5+02:00",
      "2024-03-05t10:20:30z", "2024-03-05 10:20:30", "2024-03-05  10:20:30.1", "2024-03-05T10:20", "1:20",
      "-1:20", "1:20:30.5", "1:60", "1:2x", "10:20:30Z",
      // blanks at the ends, ':' and '#' in every place
      " a", "a ", " ", "  ", "a  b", "a: b", "a:b", "a:", ":", ":a", ": a", "::", "a::b", "#", "#a", "a#", "a#b",
      "a #b", "a# b", "a\t#b", "?", "?a", "? a", "-", "-a", "- a", "--", "---", "---a", "...", "..", "....x",
      "a - b", "a ? b", "[a", "]a", "{a", "}a", ",a", "&a", "*a", "!a", "|a", ">a", "'a", "\"a", "%a", "@a", "`a",
      "a'b", "a\"b", "a\\b",
      // characters the plain form cannot hold, and non-ASCII
      "a\tb", "a\nb", "a\n", "\na", "a\rb", "\x7f", "a\x7f", "a\x01", std::string("a\0b", 3), "é", "Domain número 5",
      "日本語", "€", "\u00a0", "a\u00a0", "\u0085", "x\u0085", "a\u2028b", "a\u2029", "\u200b", "\ufeffx", "x\ufeff",
      "\ufffd", "\uffff", "\ufffe", "\ue000", "😀", "a😀", "\xc3", "\xc3(", "\xe0\x80\x80", "\xed\xa0\x80", "\xff",
      "\xc2\x80", "\xc2\x9f", "\xc2\xa0",
      // the eight-byte steps: a special character just before, at and after each boundary
      "abcdefg:", "abcdefgh:", "abcdefgh: x", "abcdefg: x", "abcdefgh:x", "abcdefg #x", "abcdefgh #x",
      "abcdefgh#x", "abcdefg\tx", "abcdefgh\tx", "abc\x7f" "efghij", "abcdefgh\x7f", "abcdefgé", "abcdefghé",
      "abcdefg\u2028", "abcdefgh\u2028", "abcdefgh\xff", "abcdefghijklmno:", "abcdefghijklmnop: q",
      "abcdefghijklmnop ", "0123456789012345", "01234567.9012345", "2024-03-05T10:20:30.123456789Z",
      // long texts and keys around the simple-key limit
      std::string(127, 'k'), std::string(128, 'k'), std::string(129, 'k'), std::string(127, 'k') + "é",
      std::string(200, 'a'), std::string(200, 'a') + ": b", std::string(300, 'a') + " #",
  };
  for (const std::string& s : rows) expectPlainWhereTheAnalysisIs(s, "row: " + s);
}

TEST(Yaml, DirectPathOnGeneratedTexts) {
  // Short texts from the characters at the edges of the direct path's rules.
  const std::string pieces[] = {" ", ":", "#", "-", "?", ".", "0", "1", "9", "e", "x", "_", "+", "T", "Z", "y",
                                "n", "o", "a", "'", "\"", "\t", "\n", "é", "\u2028", "\xff", "\x7f", "~", ",",
                                "[", "!"};
  Xorshift next(0x2545F4914F6CDD1Du);
  for (int round = 0; round < 4000; ++round) {
    std::string s;
    const size_t len = next() % 14;
    for (size_t i = 0; i < len; ++i) s += pieces[next() % std::size(pieces)];
    expectPlainWhereTheAnalysisIs(s, "text: " + s);
    if (::testing::Test::HasFailure()) return;
  }
}

// A YAML reader in Python: the module it needs and the lines that make
// `load`, a function from a document to its value.
struct PythonReader {
  const char* name;
  const char* module;
  const char* load;
};

// PyYAML reads YAML 1.1 (the merge key "<<", the value key "=", base-60
// numbers, the old booleans); ruamel.yaml's safe loader types plain scalars
// as YAML 1.2 does (octal as 0o, a number of any size, '_' among the digits,
// none of YAML 1.1's words and base-60 numbers).
constexpr PythonReader kPyYaml{"PyYAML", "yaml", "import yaml\nload = yaml.safe_load\n"};
constexpr PythonReader kRuamel{"ruamel.yaml", "ruamel.yaml",
                               "from ruamel.yaml import YAML\nload = YAML(typ='safe').load\n"};

// The interpreter that can import `module`: python3 on the search path, or
// the system's own, where the distribution's python3-* packages go (a
// python3 ahead of it on the path, of pyenv or a virtual environment, may
// not see them); empty when neither can.
std::string pythonWith(const std::string& module) {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import " + module + "' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Each text with the documents that hold it: {text: text}, then [{text: [text]}]
// (a key, a value and a list item).
std::vector<std::vector<std::string>> documents(const std::vector<std::string>& texts) {
  std::vector<std::vector<std::string>> cases;
  for (const std::string& t : texts) {
    cases.push_back({t, *encodeYaml(std::map<std::string, std::string>{{t, t}})});
    cases.push_back({t, *encodeYaml(std::vector<std::map<std::string, std::vector<std::string>>>{{{t, {t}}}})});
  }
  return cases;
}

// What a reader of the document gets: each text in documents(), read back by
// `reader` and compared there. The lines name each text it read as something
// else, or could not read.
std::string readBackMismatches(const std::string& python, const PythonReader& reader,
                               const std::vector<std::string>& texts) {
  const std::vector<std::vector<std::string>> cases = documents(texts);
  const testkit::TempDir dir("ondrik-yaml");
  if (dir.path().empty()) return "no temporary directory";
  const std::string file = dir.write("cases.json", *encodeJson(cases));
  const std::string script =
      "import json, sys\n" + std::string(reader.load) +
      "for i, (text, doc) in enumerate(json.load(open(sys.argv[1]))):\n"
      "    want = {text: text} if i % 2 == 0 else [{text: [text]}]\n"
      "    try:\n"
      "        got = load(doc)\n"
      "    except Exception as e:\n"
      "        print(repr(text), 'unreadable:', type(e).__name__)\n"
      "        continue\n"
      "    if got != want:\n"
      "        print(repr(text), 'read as', repr(got))\n";
  const std::string check = dir.write("check.py", script);
  std::string out;
  if (FILE* p = ::popen((python + " " + check + " " + file + " 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(Yaml, TextsReadBackAsTheSameTextThroughAYamlReader) {
  std::vector<std::string> texts = {
      // YAML 1.1's merge and value keys
      "<<", "=", "<", "<<<", "==", "<<a", "a<<", "=a",
      // null, booleans, numbers and times of YAML 1.1 and 1.2
      "", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "FALSE", "y", "Y", "yes", "Yes", "YES", "n",
      "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "12", "-12", "+12", "012", "08", "0_7", "0x1F",
      "0x_1", "0xZZ", "0o17", "0b101", "0b_1", "-0b1", "+0b1", "1_000", "1__", "_1", "1_", "1.5", ".5", "5.", "1e3",
      "1.0e+3", "1E3", "1e", "._5", ".5_5", "1_0.5", "-.inf", "+.INF", ".NaN", ".nan", "9223372036854775808",
      "18446744073709551616", "1e400", "1:20", "-1:20", "1:20:30.5", "190:20:30", "1:60", "1_0:20", "2024-03-05",
      "2024-3-5", "2024-02-30", "2024-03-05T10:20:30Z", "2024-03-05t10:20:30z", "2024-03-05 10:20:30",
      "2024-03-05  10:20:30.1", "2024-03-05T10:20:30.5+02:00", "2024-03-05T10:20:30 +2", "2024-03-05T10:20",
      "10:20:30Z",
      // numbers whatever their size: beyond a double, a 64-bit integer or any integer type
      "-1e400", "+1e400", "1E400", "6e61188", "1.5e400", "1_0e400", ".5e400", "-.5e400", "1e-400",
      "0o" + std::string(30, '7'), "-0o" + std::string(30, '7'), "0o1_" + std::string(30, '0'),
      "0x" + std::string(30, 'f'), "0b" + std::string(70, '1'), "1234567890123456789012345678901234567890",
      "-1234567890123456789012345678901234567890", "0" + std::string(400, '9'), std::string(400, '9') + ".5",
      // YAML's own syntax
      " a", "a ", "a: b", "a:", ":", "#a", "a #b", "- a", "-", "?", "? a", "---", "...", "[a", "{a", "&a", "*a", "!a",
      "|a", ">a", "'a", "\"a", "%a", "@a", "`a", "a\tb", "a\nb", "a\n", "\na", "é", "\u00a0", "a\u2028b", "😀",
      // the line and paragraph separators: line breaks to YAML 1.1, characters to YAML 1.2
      "a\u2029b", "\u2028", "\u2029", "a\u2028", "\u2029a", "a \u2028 b", "a\u2028\u2029b", "a\u2028\nb",
      "a\nb\u2029", "\u2028\n", "a\u0085b", std::string(130, 'k') + "\u2028",
  };
  // Short texts from the characters of numbers, times and the two keys, then
  // the same with an exponent no double can hold.
  std::vector<std::string> pieces = {"0", "1", "5", "9", "_", ".", ":", "-", "+", "e", "E", "x", "b", "o", "T", "Z",
                                     " ", "<", "=", "2024-", "12", "60", "inf", "nan"};
  Xorshift next(0x9E3779B97F4A7C15u);
  for (int rounds : {3000, 1000}) {
    for (int round = 0; round < rounds; ++round) {
      std::string s;
      const size_t len = 1 + next() % 7;
      for (size_t i = 0; i < len; ++i) s += pieces[next() % pieces.size()];
      texts.push_back(s);
    }
    pieces.push_back("e400");
  }
  // Both readers take U+2028 and U+2029 for line breaks, as YAML 1.1 does;
  // YAML 1.2 takes them for ordinary characters and keeps the indentation a
  // writer put after them as a break. A document holds them as escapes only.
  std::string raw;
  for (const auto& c : documents(texts)) {
    if (c[1].find("\u2028") != std::string::npos || c[1].find("\u2029") != std::string::npos) raw += c[1];
  }
  EXPECT_EQ(raw, "");
  std::string missing;
  for (const PythonReader& reader : {kPyYaml, kRuamel}) {
    const std::string python = pythonWith(reader.module);
    if (python.empty()) {
      missing += std::string(missing.empty() ? "" : ", ") + reader.name;
      continue;
    }
    EXPECT_EQ(readBackMismatches(python, reader, texts), "") << reader.name;
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed for python3, not read back: " << missing;
}

TEST(Yaml, LongNumbersAndTimesAreQuoted) {
  struct Case {
    std::string in;
    std::string want;
  };
  for (const Case& c : {
           Case{"123456", "\"123456\""}, Case{"-123456", "\"-123456\""}, Case{"+12345", "\"+12345\""},
           Case{"1_000_000", "\"1_000_000\""}, Case{"0x1234abCD", "\"0x1234abCD\""}, Case{"0X1234", "\"0X1234\""},
           Case{"0o12345", "\"0o12345\""}, Case{"0b101010", "\"0b101010\""}, Case{"1.5e+10", "\"1.5e+10\""},
           Case{"123456.5", "\"123456.5\""}, Case{".5e100", "\".5e100\""}, Case{"-.5e10", "\"-.5e10\""},
           Case{"12:30:45", "\"12:30:45\""}, Case{"2001-12-14t21:59:43.10Z", "\"2001-12-14t21:59:43.10Z\""},
           Case{"2001-12-14 21:59:43,10", "\"2001-12-14 21:59:43,10\""},
           Case{"2001-12-14T21:59:43-05:00", "\"2001-12-14T21:59:43-05:00\""},
           // the same shapes with one character no number or time holds
           Case{"12345g", "12345g"}, Case{"0x12345g", "0x12345g"}, Case{"1.5e+10/", "1.5e+10/"},
           Case{"12:30:45 x", "12:30:45 x"}, Case{"123456!", "123456!"},
           Case{"2001-12-14T21:59:43Y", "2001-12-14T21:59:43Y"}, Case{"falsey", "falsey"},
           Case{"nullnull", "nullnull"}, Case{"~~~~~~", "~~~~~~"}, Case{".inf.inf", ".inf.inf"},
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
                        Case{"a50000000000000000000000", "a51000000000000000000000"},
                        // letters beyond ASCII by their code points
                        Case{"z", "é"}, Case{"é2", "é10"}, Case{"ab", "aé"}}) {
    EXPECT_TRUE(YamlEmitter::naturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(YamlEmitter::naturalLess(c.b, c.a)) << c.b << " !< " << c.a;
  }
}

TEST(Yaml, NaturalKeyOrderOfAsciiKeysAsOfCharacters) {
  // ASCII keys compare byte by byte; behind the same non-ASCII letter the
  // same keys compare character by character, in the same order.
  const std::string pieces[] = {"0", "00", "1", "2", "9", "10", "a", "b", "B", "z", "_", "-", ".", " ", "~"};
  Xorshift next(0x9E3779B97F4A7C15u);
  auto key = [&] {
    std::string s;
    for (size_t n = next() % 6; n > 0; --n) s += pieces[next() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string a = key(), b = key();
    ASSERT_EQ(YamlEmitter::naturalLess(a, b), YamlEmitter::naturalLess("é" + a, "é" + b)) << a << " | " << b;
  }
}

}  // namespace
}  // namespace ondrik::codec::testing
