// Decoding arbitrary bytes must end in a value or an error, never a crash,
// a hang or a read out of bounds (the suite runs under the sanitizers);
// whatever was read is written again, as JSON and as YAML, without an error
// (an answer read but not printable would cut the output short).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "internal/platform/codec/yaml_reader.h"
#include "tests/internal/platform/codec/records.h"

namespace ondrik::codec::testing {
namespace {

const char* const kSeeds[] = {
    R"({"items":[{"created_at":"2024-03-05T10:20:30.5+02:00","description":"d\u00e9\ud83d\ude00",)"
    R"("id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"n","reachability":{"heartbeat_interval":"30s",)"
    R"("stale_after":"2m"},"ttl_seconds":5}],"next_cursor":"c"})",
    R"({"blob":"aGk=","caveat_context":{"a":[1,2.5e3,-0,{"b":null}],"c":"\n"},"count32":7,"double":1e-7,)"
    R"("enabled":true,"float":0.1,"int":-9,"kind":"user","labels":{"a":"b"},"relay_node_id":null,)"
    R"("tags":["x","y"],"three_state":null,"value":[true,false,null,"s",{}]})",
    R"({"default":{"x":[1,"<>"]},"name":"p"})",
};

// Decodes into one kind of target and encodes what came out (JSON and YAML).
template <class T>
void exerciseAs(std::string_view in) {
  T v{};
  if (!decodeJson(in, v).has_value()) return;
  auto json = encodeJsonIndent(v);
  EXPECT_TRUE(json.has_value()) << in << ": " << json.error().text();
  auto yaml = encodeYaml(v);
  EXPECT_TRUE(yaml.has_value()) << in << ": " << yaml.error().text();
}

void exercise(std::string_view in) {
  exerciseAs<DomainList>(in);
  exerciseAs<Everything>(in);
  exerciseAs<Parameter>(in);
  exerciseAs<JsonValue>(in);
}

TEST(Robustness, TruncatedInputs) {
  for (const char* seed : kSeeds) {
    const std::string s = seed;
    for (size_t n = 0; n <= s.size(); ++n) exercise(std::string_view(s).substr(0, n));
  }
}

TEST(Robustness, MutatedInputs) {
  const char kBytes[] = {'"', '{', '}', '[', ']', ',', ':', '\\', '\0', 'x', '0', '-', 'e', '.', 'n', '\xff', '\x80', ' '};
  for (const char* seed : kSeeds) {
    const std::string s = seed;
    for (size_t i = 0; i < s.size(); ++i) {
      for (char b : kBytes) {
        std::string m = s;
        m[i] = b;
        exercise(m);
      }
      std::string cut = s;
      cut.erase(i, 1);
      exercise(cut);
    }
  }
}

TEST(Robustness, RandomBytes) {
  Xorshift next(0x9E3779B97F4A7C15u);
  const std::string alphabet = "{}[]\",:\\0123456789-+.eEtrufalsn \t\n\xff\xc3";
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const size_t len = next() % 64;
    for (size_t i = 0; i < len; ++i) s += alphabet[next() % alphabet.size()];
    exercise(s);
  }
}

// Texts near RFC 3339: each field now and again just past its range, the
// offset as often out of range as in it, the forms the general parser also
// takes (one-digit hour, comma, long fraction), then now and again one byte
// changed, dropped or added.
std::string nearRfc3339(Xorshift& next) {
  using Choices = std::initializer_list<const char*>;
  auto pick = [&](Choices from) { return std::string(from.begin()[next() % from.size()]); };
  // Mostly one of `in`, one time in eight one of `past`.
  auto field = [&](Choices in, Choices past) { return next() % 8 == 0 ? pick(past) : pick(in); };
  auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d += static_cast<char>('0' + next() % 10);
    return d;
  };
  std::string s = next() % 2 ? digits(4) : field({"0000", "0001", "1969", "1970", "2024", "9999"}, {"999", "10000"});
  s += '-' + field({"01", "02", "04", "12"}, {"00", "13", "1"});
  s += '-' + field({"01", "28", "29", "30", "31"}, {"00", "32"});
  s += field({"T"}, {"t", " "});
  s += field({"00", "10", "23", "1"}, {"24"}) + ':' + field({"00", "59"}, {"60"}) + ':' +
       field({"00", "30", "59"}, {"60"});
  switch (next() % 4) {
    case 0: s += '.' + digits(1 + next() % 9); break;
    case 1: s += pick({".", ","}) + digits(next() % 13); break;
    default: break;
  }
  if (next() % 4 == 0) {
    s += field({"Z"}, {"z", ""});
  } else {
    s += pick({"+", "-"}) + pick({"00", "01", "12", "23", "24", "25", "99"}) + field({":"}, {""}) +
         pick({"00", "30", "59", "60", "61", "99"});
  }
  if (next() % 4 == 0) {
    static constexpr std::string_view kBytes = "0123456789+-:.,TZ ";
    const std::size_t at = next() % (s.size() + 1);
    const char b = kBytes[next() % kBytes.size()];
    switch (next() % 3) {
      case 0: if (at < s.size()) s[at] = b; break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      default: s.insert(at, 1, b); break;
    }
  }
  return s;
}

// Every time read is written as JSON and as YAML, and either text reads
// back to the same instant with the same offset.
TEST(Robustness, EveryTimeReadIsWritten) {
  Xorshift next(0x2545F4914F6CDD1Du);
  int read = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = nearRfc3339(next);
    Time t;
    if (!decodeJson("\"" + text + "\"", t).has_value()) continue;
    ++read;
    auto json = encodeJson(t);
    ASSERT_TRUE(json.has_value()) << text << ": " << json.error().text();
    Time fromJson;
    ASSERT_TRUE(decodeJson(*json, fromJson).has_value()) << text << " written as " << *json;
    EXPECT_EQ(fromJson, t) << text << " written as " << *json;
    auto yaml = encodeYaml(t);
    ASSERT_TRUE(yaml.has_value()) << text << ": " << yaml.error().text();
    auto normalised = yamlDocumentToJson(*yaml, std::size_t{1} << 20);
    ASSERT_TRUE(normalised.has_value()) << text << " written as " << *yaml << ": " << normalised.error().text();
    Time fromYaml;
    ASSERT_TRUE(decodeJson(*normalised, fromYaml).has_value()) << text << " written as " << *yaml;
    EXPECT_EQ(fromYaml, t) << text << " written as " << *yaml;
  }
  // Enough of the texts are times for the property to say something.
  EXPECT_GT(read, 1000);
}

// The same texts as the time of a record in a list page: a page that reads
// prints, and its JSON reads back to the same page.
TEST(Robustness, RecordsWithAnyTimeReadAreWritten) {
  Xorshift next(0xD1B54A32D192ED03u);
  const std::string before =
      R"({"items":[{"name":"a","id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","created_at":")";
  const std::string after =
      R"(","reachability":{"heartbeat_interval":"30s","stale_after":"2m"}}],"next_cursor":"c"})";
  int read = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::string in = before + nearRfc3339(next) + after;
    exercise(in);
    DomainList page;
    if (!decodeJson(in, page).has_value()) continue;
    ++read;
    auto json = encodeJson(page);
    ASSERT_TRUE(json.has_value()) << in << ": " << json.error().text();
    DomainList again;
    ASSERT_TRUE(decodeJson(*json, again).has_value()) << *json;
    EXPECT_EQ(encodeJson(again).value_or("<error>"), *json);
  }
  EXPECT_GT(read, 100);
}

}  // namespace
}  // namespace ondrik::codec::testing
