// JSON text writer: compact or indented by two blanks, with the escaping and
// number forms of the wire format. Errors (a number that is not finite, a
// time out of range, a raw text that is no JSON) are kept and stop nothing;
// the caller checks error() at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/codec/text_sink.h"
#include "internal/platform/core/errors.h"

namespace ondrik::codec {

class JsonWriter {
 public:
  explicit JsonWriter(bool indent = false) : indent_(indent) {}

  void beginObject();
  void endObject();
  // The member key; the next value call writes its value.
  void key(std::string_view k);
  // Same, with the key already quoted by appendQuoted (record members).
  void quotedKey(std::string_view quoted);
  void beginArray();
  void endArray();

  void null();
  void boolean(bool b);
  void int64(std::int64_t v);
  void uint64(std::uint64_t v);
  void float64(double v);
  void float32(float v);
  void string(std::string_view s);
  // A number text written as it stands (already valid JSON).
  void numberText(std::string_view text);
  // A JSON text produced by a value's own JSON form: checked, stripped of
  // insignificant white space, "<", ">", "&", U+2028 and U+2029 escaped, and
  // re-indented. `typeName` names the value in the error.
  void raw(std::string_view json, std::string_view typeName);

  // Hands the text on to `sink` whenever kSpillBytes of it are waiting; the
  // rest stays in out(). A failed sink fails the writer.
  void spillTo(TextSink* sink) { sink_ = sink; }

  void fail(Error e);
  bool failed() const { return error_.has_value(); }
  const std::optional<Error>& error() const { return error_; }

  std::string& out() { return out_; }

  // Appends `s` as a JSON string literal with the wire escaping.
  static void appendQuoted(std::string& out, std::string_view s);

 private:
  void beforeValue();
  void newline();
  void maybeSpill() {
    if (sink_ != nullptr && out_.size() >= kSpillBytes) spill();
  }
  void spill();

  bool indent_;
  bool afterKey_ = false;
  // One entry per open container: whether it already has an element.
  std::vector<bool> hasElems_;
  std::string out_;
  std::optional<Error> error_;
  TextSink* sink_ = nullptr;
};

}  // namespace ondrik::codec
