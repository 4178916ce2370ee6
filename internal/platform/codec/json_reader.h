// JSON reading: a syntax check of the whole text first (its error texts are
// those of the usual JSON scanner: "unexpected end of JSON input", "invalid
// character 'x' looking for beginning of value", ...), then a pull reader
// over the checked text that the record codecs walk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/errors.h"

namespace ondrik::codec {

// Deepest nesting of arrays and objects that is accepted.
inline constexpr int kMaxJsonDepth = 10000;

// Checks that `in` holds exactly one JSON value (white space around it
// allowed).
[[nodiscard]] Result<void> validateJson(std::string_view in);

// Pull reader over a text that passed validateJson.
class JsonReader {
 public:
  enum class Token { Null, True, False, Number, String, Array, Object, End };

  explicit JsonReader(std::string_view in) : p_(in.data()), end_(in.data() + in.size()) {}

  // The kind of the next value (white space skipped).
  Token peek();
  // The value's word in type errors: "null", "bool", "number", "string",
  // "array" or "object".
  static std::string_view word(Token t);

  void skipValue();
  // Skips the next value and returns its exact text.
  std::string_view rawValue();

  void readNull();
  bool readBool();
  std::string_view readNumberText();
  // Unescaped text; invalid UTF-8 and lone surrogates become U+FFFD.
  void readString(std::string& out);
  // The text between the quotes, escapes as written.
  std::string_view readRawString();

  // Objects: beginObject(), then nextMember(key) before each member's value
  // until it returns false (the closing brace is then consumed). The key view
  // stays valid until the next call.
  void beginObject();
  bool nextMember(std::string_view& key);
  // Arrays: beginArray(), then nextElement() before each element.
  void beginArray();
  bool nextElement();

  // Error context of type errors: the innermost record type and the path of
  // JSON keys from the top ("DomainList.items.created_at").
  struct Scope {
    std::string_view record;
    std::size_t depth;
  };
  Scope enterField(std::string_view record, std::string_view key) {
    Scope s{record_, path_.size()};
    record_ = record;
    path_.push_back(key);
    return s;
  }
  void leaveField(const Scope& s) {
    record_ = s.record;
    path_.resize(s.depth);
  }

  // A value of the wrong kind for `typeName`: the first such error is kept,
  // the value is skipped and reading goes on. Returns true (go on).
  bool mismatch(std::string_view typeName);
  // Same, with the value word given (such as "number 1.5"); the value has
  // already been consumed.
  bool typeError(std::string_view valueWord, std::string_view typeName);
  // A kept error that lets reading go on (bad base64). Returns true.
  bool saveError(Error e);
  // An error that stops reading at once (bad UUID or time). Returns false.
  bool fatal(Error e);

  // The error of the whole decoding, if any: a stopping error wins over kept
  // ones.
  std::optional<Error> error() const;

 private:
  void skipWs();
  void skipString();
  void skipNumber();
  void unescape(const char* b, const char* e, std::string& out);

  const char* p_;
  const char* end_;
  std::string_view record_;
  std::vector<std::string_view> path_;
  std::string keyScratch_;
  std::optional<Error> saved_;
  std::optional<Error> fatal_;
};

}  // namespace ondrik::codec
