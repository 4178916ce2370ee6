// Decoding arbitrary bytes must end in a value or an error, never a crash,
// a hang or a read out of bounds (the suite runs under the sanitizers); and
// the YAML of what came out is the same through either path of the YAML
// emitter.
#include <cstdint>

#include <gtest/gtest.h>

#include "internal/platform/codec/yaml_paths.h"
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

// Decodes into one kind of target and encodes what came out (JSON and YAML),
// the YAML through both paths of the emitter.
template <class T>
void exerciseAs(std::string_view in) {
  T v{};
  if (!decodeJson(in, v).has_value()) return;
  (void)encodeJsonIndent(v);
  auto yaml = encodeYaml(v);
  // The direct path for plain texts writes what the full analysis writes.
  setYamlPaths(YamlPaths::General);
  auto general = encodeYaml(v);
  setYamlPaths(YamlPaths::Direct);
  EXPECT_EQ(yaml.has_value() ? *yaml : "<yaml error>\n", general.has_value() ? *general : "<yaml error>\n") << in;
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

}  // namespace
}  // namespace ondrik::codec::testing
