/*
 * Reads and writes typed values as JSON and YAML, driven by tables. A RecordDesc lists a record's
 * members, and the ops of a member handle the value at its address, so the record functions are
 * loops over that table. The typed JSON readers look at the next token first, take null as "leave
 * the value alone" (bytes are emptied instead) and report a wrong token through the reader.
 * Untyped values use a JsonValue tree, which readAnyJson builds and walkTree writes through one
 * TreeEmitter per output form.
 */
#include "internal/platform/codec/codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/platform/codec/json_parts.h"
#include "internal/platform/codec/yaml_parts.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec::detail {
namespace {

// Whether an out-of-range decimal text is too large (rather than too small).
bool overflows(std::string_view text) {
  // Works out the power of ten of the first non-zero digit instead of the value. "123.4e307" has
  // three integer digits, so 2 + 307 = 309 and the text is too large; "0.001e-400" has two zeros
  // after the point, so -3 - 400 = -403 and it is too small.
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long exp10 = 0;
  bool seen = false;
  long intDigits = 0;
  long leadingFracZeros = 0;
  bool inFrac = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      inFrac = true;
      continue;
    }
    if (c == 'e' || c == 'E') break;
    if (!inFrac) {
      // Leading zeros before the point don't count as digits, but zeros after the first other
      // digit do.
      if (seen || c != '0') {
        seen = true;
        ++intDigits;
      }
    } else if (!seen) {
      if (c == '0')
        ++leadingFracZeros;
      else
        seen = true;
    }
  }
  long e = 0;
  if (i < text.size()) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // Stops taking digits once the exponent is past any floating-point range. The largest result
      // is 999999999, which fits even a 32-bit long.
      if (e < 100000000) e = e * 10 + (text[i] - '0');
    }
    if (neg) e = -e;
  }
  exp10 = (intDigits > 0 ? intDigits - 1 : -(leadingFracZeros + 1)) + e;
  return exp10 > 0;
}

// Needs the whole text to be a number and leaves `out` alone on failure. Only a value that is too
// large fails; one too close to zero is accepted as zero.
template <class F>
bool parseFloatText(std::string_view text, F& out) {
  F v{};
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(text)) return false;
    // from_chars doesn't store a result for an out-of-range text, so the zero is set here and
    // keeps the sign: "-1e-400" becomes -0.
    v = (!text.empty() && text[0] == '-') ? -F(0) : F(0);
  } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return false;
  }
  out = v;
  return true;
}

}  // namespace

// Four signed bytes give "int32", one unsigned byte gives "uint8".
std::string intTypeName(bool isSigned, std::size_t bytes) {
  return std::string(isSigned ? "int" : "uint") + std::to_string(bytes * 8);
}

// Writes the members in the range from `from` up to but not including `to`, cut off at the end of
// the table. It opens no object itself, so a caller can put other members around them.
void writeMembersJson(JsonWriter& w, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < d.members.size(); ++i) {
    const RecordDesc::Member& m = d.members[i];
    const void* fp = m.in(obj);
    // An unset optional member is left out entirely, not written as null; omitEmpty also drops
    // members that are set but empty.
    if (m.presence == Presence::Optional && !m.ops->isSet(fp)) continue;
    if (m.omitEmpty && m.ops->isEmpty(fp, m.presence)) continue;
    w.quotedKey(m.quoted);
    m.ops->writeJson(w, fp);
  }
}

void writeRecordJson(JsonWriter& w, const RecordDesc& d, const void* obj) {
  w.beginObject();
  writeMembersJson(w, d, obj, 0, d.members.size());
  w.endObject();
}

// Members that the input doesn't mention keep the value they had, as does the whole record on
// null. Unknown keys are skipped, and a key that comes twice is read into the same member twice.
bool readRecordJson(JsonReader& r, const RecordDesc& d, void* obj) {
  const JsonReader::Token t = r.peek();
  if (t == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (t != JsonReader::Token::Object) return r.mismatch(d.typeName);
  r.beginObject();
  std::string_view key;
  // Servers send the members in their declared order, mostly: the one after
  // the last found is tried first (keys are unique among the members).
  std::size_t next = 0;
  while (r.nextMember(key)) {
    const RecordDesc::Member* m =
        next < d.members.size() && d.members[next].key == key ? &d.members[next] : d.find(key);
    if (m == nullptr) {
      r.skipValue();
      continue;
    }
    // The index comes from the pointer, so it is right for both ways of finding `m`. After member
    // 2 the next guess is 3; after the last one the bounds check above sends the lookup to find().
    next = static_cast<std::size_t>(m - d.members.data()) + 1;
    const JsonReader::Scope scope = r.enterField(d.typeName, m->key);
    const bool go = m->ops->readJson(r, m->in(obj));
    // Leaves the field before the result is checked, so the scope is closed on failure too.
    r.leaveField(scope);
    if (!go) return false;
  }
  return true;
}

// Walks the input as readRecordJson does but stores nothing; secret strings go to the sink.
// Anything that is not an object is skipped as a whole.
void findRecordSecrets(JsonReader& r, const RecordDesc& d, const SecretSink& sink) {
  if (r.peek() != JsonReader::Token::Object) return r.skipValue();
  r.beginObject();
  std::string_view key;
  std::string text;
  while (r.nextMember(key)) {
    // The member readRecordJson would read the value into.
    const RecordDesc::Member* m = d.find(key);
    if (m == nullptr) {
      // Skipping is required even though the value is of no interest: the reader must stand behind
      // it before the next member is asked for.
      r.skipValue();
    } else if (m->secret && r.peek() == JsonReader::Token::String) {
      // One buffer serves all the secrets of this record, so it is emptied before each read.
      text.clear();
      r.readString(text);
      sink.receives(text);
    } else {
      // Also taken for a secret member whose value is not a string, so its ops decide what to look
      // for inside.
      m->ops->findSecrets(r, sink);
    }
  }
}

// Goes by `fields`, not `members`, and leaves nothing out: unset and empty values get their key
// too. yamlKeys runs parallel to `fields`, so the index must be the same in both.
void writeFieldsYaml(YamlEmitter& e, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < d.fields.size(); ++i) {
    const FieldDesc& f = d.fields[i];
    e.key(d.yamlKeys[i]);
    const void* fp = f.in(obj);
    if (f.isEmbedded() && f.ops()->record != nullptr)
      writeRecordYaml(e, f.ops()->record(), fp);
    else
      f.ops()->writeYaml(e, fp, f.presence());
  }
}

void writeRecordYaml(YamlEmitter& e, const RecordDesc& d, const void* obj) {
  // A block mapping without entries would have no text of its own, so a record without fields is
  // written as an empty mapping.
  if (d.fields.empty()) {
    e.emptyMapping();
    return;
  }
  e.beginMapping();
  writeFieldsYaml(e, d, obj, 0, d.fields.size());
  e.endMapping();
}

void writeTimeJson(JsonWriter& w, const Time& t) {
  auto s = t.strictStr();
  if (!s.has_value()) {
    // The null fills the place of the value after the failure is noted, since a key may already
    // have been written.
    w.fail(newError("Time.MarshalJSON: " + s.error().text()));
    w.null();
    return;
  }
  w.string(*s);
}

bool readTimeJson(JsonReader& r, Time& t) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::String) {
    // Moves the reader past the wrong value before the error is raised.
    r.skipValue();
    return r.fatal(newError("Time.UnmarshalJSON: input is not a JSON string"));
  }
  // The text between the quotes as it stands: escapes are not decoded.
  auto parsed = Time::parse(r.readRawString());
  // `t` is assigned only after a successful parse, so a bad text leaves the old time in place.
  if (!parsed.has_value()) return r.fatal(parsed.error());
  t = *parsed;
  return true;
}

bool readUuidJson(JsonReader& r, Uuid& u) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::String) return r.mismatch("UUID");
  // One buffer for every UUID a run reads.
  thread_local std::string s;
  // The buffer keeps its storage between calls but also its last text, hence the clear.
  s.clear();
  r.readString(s);
  auto parsed = Uuid::parse(s);
  if (!parsed.has_value()) return r.fatal(parsed.error());
  u = *parsed;
  return true;
}

bool readBytesJson(JsonReader& r, Bytes& b) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    // Here null empties the value, unlike in the other typed readers, which keep the old one.
    b.data.clear();
    return true;
  }
  if (tok != JsonReader::Token::String) return r.mismatch("[]uint8");
  std::string s;
  r.readString(s);
  auto decoded = decodeBase64(s);
  // Uses saveError where the time and UUID readers use fatal. `b` keeps its old bytes when the
  // text is not valid base64.
  if (!decoded.has_value()) return r.saveError(decoded.error());
  b.data = std::move(*decoded);
  return true;
}

bool readStringJson(JsonReader& r, std::string& s, std::string_view typeName) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::String) {
    // Cleared only once a string is certain, so null or a wrong token leaves the old text.
    s.clear();
    r.readString(s);
    return true;
  }
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  return r.mismatch(typeName);
}

bool readBoolJson(JsonReader& r, bool& b) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::True || tok == JsonReader::Token::False) {
    b = r.readBool();
    return true;
  }
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  return r.mismatch("bool");
}

bool readSignedJson(JsonReader& r, std::int64_t& v, std::int64_t min, std::int64_t max, std::string_view typeName) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::Number) return r.mismatch(typeName);
  const std::string_view text = r.readNumberText();
  std::int64_t x = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), x);
  // The whole text must be an integer, so "1.0" and "1e3" fail because from_chars stops at the "."
  // or "e". A narrower type fails on its limits: 300 parses but exceeds a max of 127. `v` changes
  // only after all the checks.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || x < min || x > max)
    return r.typeError("number " + std::string(text), typeName);
  v = x;
  return true;
}

bool readUnsignedJson(JsonReader& r, std::uint64_t& v, std::uint64_t max, std::string_view typeName) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::Number) return r.mismatch(typeName);
  const std::string_view text = r.readNumberText();
  std::uint64_t x = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), x);
  // A minus sign is refused outright, so even "-0" is an error here, while readSignedJson takes it
  // as 0.
  if (text.empty() || text[0] == '-' || res.ec != std::errc() || res.ptr != text.data() + text.size() || x > max)
    return r.typeError("number " + std::string(text), typeName);
  v = x;
  return true;
}

bool readFloat64Json(JsonReader& r, double& v) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::Number) return r.mismatch("float64");
  const std::string_view text = r.readNumberText();
  // "1e400" is reported as a type error, while "1e-400" is read as 0.
  if (!parseFloatText(text, v)) return r.typeError("number " + std::string(text), "float64");
  return true;
}

bool readFloat32Json(JsonReader& r, float& v) {
  const JsonReader::Token tok = r.peek();
  if (tok == JsonReader::Token::Null) {
    r.readNull();
    return true;
  }
  if (tok != JsonReader::Token::Number) return r.mismatch("float32");
  const std::string_view text = r.readNumberText();
  // Rounded straight from the decimal text to single precision.
  if (!parseFloatText(text, v)) return r.typeError("number " + std::string(text), "float32");
  return true;
}

// Iterative, so that deeply nested values need no deep recursion: the stack
// holds the open containers, each the last element of the one below it.
bool readAnyJson(JsonReader& r, JsonValue& v) {
  // These pointers lead into vectors and maps that are still growing. They stay valid because a
  // container gets a new element only when it is innermost, after the previous element is finished
  // and popped; a move of its storage then affects no open container.
  std::vector<JsonValue*> open;
  JsonValue* slot = &v;
  while (true) {
    switch (r.peek()) {
      case JsonReader::Token::Null:
        r.readNull();
        *slot = JsonValue();
        break;
      case JsonReader::Token::True:
      case JsonReader::Token::False:
        *slot = JsonValue(r.readBool());
        break;
      case JsonReader::Token::Number: {
        const std::string_view text = r.readNumberText();
        double d = 0;
        // An unusable number doesn't end the walk: `d` is still 0, and that is what the tree gets.
        if (!parseFloatText(text, d)) r.typeError("number " + std::string(text), "float64");
        *slot = JsonValue(d);
        break;
      }
      case JsonReader::Token::String: {
        std::string s;
        r.readString(s);
        *slot = JsonValue(std::move(s));
        break;
      }
      case JsonReader::Token::Array:
        *slot = JsonValue(JsonArray{});
        r.beginArray();
        // The container is empty at this point; the loop below asks for its first element.
        open.push_back(slot);
        break;
      case JsonReader::Token::Object:
        *slot = JsonValue(JsonObject{});
        r.beginObject();
        open.push_back(slot);
        break;
      case JsonReader::Token::End:
        // The input ended early. The tree keeps what has been read so far.
        return true;
    }
    // The next place to fill: the next member of the innermost open
    // container, closing the finished ones.
    slot = nullptr;
    // Runs until there is a place for the next value. After the 2 in [1,{"a":2}] the object has no
    // more members and is popped, then the array has no more elements and is popped, and the empty
    // stack ends the read.
    while (slot == nullptr) {
      if (open.empty()) return true;
      JsonValue* top = open.back();
      if (top->isArray()) {
        if (r.nextElement()) {
          slot = &top->array().emplace_back();
          continue;
        }
      } else {
        std::string_view k;
        if (r.nextMember(k)) {
          // A repeated key gives the same slot again, so the last value wins. The key is copied
          // because the tree must own its text.
          slot = &top->object()[std::string(k)];
          continue;
        }
      }
      open.pop_back();
    }
  }
}

void writeFloatYaml(YamlEmitter& e, double v, int bits) {
  // YAML has its own spellings for these values, and they are written unquoted so that they are
  // read back as numbers.
  if (std::isnan(v)) {
    e.plain(".nan");
  } else if (std::isinf(v)) {
    e.plain(v > 0 ? ".inf" : "-.inf");
  } else {
    e.plain(formatG(v, bits));
  }
}

void writeIntYaml(YamlEmitter& e, std::int64_t v) { e.plain(std::to_string(v)); }
void writeUintYaml(YamlEmitter& e, std::uint64_t v) { e.plain(std::to_string(v)); }

void writeBytesYaml(YamlEmitter& e, const Bytes& b) {
  if (b.data.empty()) {
    e.emptySequence();
    return;
  }
  e.beginSequence();
  // The cast matters where char is signed: the byte 0xFF has to be written as 255, not as -1.
  for (char c : b.data) e.plain(std::to_string(static_cast<unsigned char>(c)));
  e.endSequence();
}

// Sorts pointers, so no text is copied, and the strings must outlive the result. Keys that
// naturalLess doesn't tell apart keep their incoming order.
std::vector<const std::string*> naturalOrder(std::vector<const std::string*> keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string* a, const std::string* b) { return YamlEmitter::naturalLess(*a, *b); });
  return keys;
}

namespace {

// What a walk of a JsonValue tree tells an output form. A container that
// holds nothing is one call, as YAML writes it ("[]", "{}") in place of a
// block.
class TreeEmitter {
 public:
  virtual void null() = 0;
  virtual void boolean(bool b) = 0;
  virtual void number(double v) = 0;
  virtual void string(std::string_view s) = 0;
  virtual void emptyArray() = 0;
  virtual void beginArray() = 0;
  virtual void endArray() = 0;
  virtual void emptyObject() = 0;
  virtual void beginObject() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void endObject() = 0;
  // A failed output ends the walk: nothing more of it is written.
  virtual bool failed() const = 0;
  // Members in YAML's key order (naturalOrder) rather than the object's.
  virtual bool naturalKeyOrder() const = 0;

 protected:
  // Protected and not virtual: an emitter can't be deleted through this base, so it has to be
  // destroyed as its own type, as the locals in writeAnyJson and writeAnyYaml are.
  ~TreeEmitter() = default;
};

// An empty container is opened and closed, and not closed once the output
// has failed, as the walk does with any other.
class JsonTree final : public TreeEmitter {
 public:
  explicit JsonTree(JsonWriter& w) : w_(w) {}
  void null() override { w_.null(); }
  void boolean(bool b) override { w_.boolean(b); }
  void number(double v) override { w_.float64(v); }
  void string(std::string_view s) override { w_.string(s); }
  void emptyArray() override {
    w_.beginArray();
    if (!w_.failed()) w_.endArray();
  }
  void beginArray() override { w_.beginArray(); }
  void endArray() override { w_.endArray(); }
  void emptyObject() override {
    w_.beginObject();
    if (!w_.failed()) w_.endObject();
  }
  void beginObject() override { w_.beginObject(); }
  void key(std::string_view k) override { w_.key(k); }
  void endObject() override { w_.endObject(); }
  bool failed() const override { return w_.failed(); }
  bool naturalKeyOrder() const override { return false; }

 private:
  // Borrowed, so the writer must outlive this adapter.
  JsonWriter& w_;
};

// Maps the walk's calls to the YAML emitter. Booleans and numbers are written as plain scalars,
// while strings go through string() and not plain(), so the text "true" stays distinct from the
// boolean.
class YamlTree final : public TreeEmitter {
 public:
  explicit YamlTree(YamlEmitter& e) : e_(e) {}
  void null() override { e_.null(); }
  void boolean(bool b) override { e_.plain(b ? "true" : "false"); }
  void number(double v) override { writeFloatYaml(e_, v, 64); }
  void string(std::string_view s) override { e_.string(s); }
  void emptyArray() override { e_.emptySequence(); }
  void beginArray() override { e_.beginSequence(); }
  void endArray() override { e_.endSequence(); }
  void emptyObject() override { e_.emptyMapping(); }
  void beginObject() override { e_.beginMapping(); }
  void key(std::string_view k) override { e_.key(k); }
  void endObject() override { e_.endMapping(); }
  bool failed() const override { return e_.error().has_value(); }
  bool naturalKeyOrder() const override { return true; }

 private:
  YamlEmitter& e_;
};

// Iterative, so that deeply nested values need no deep recursion.
void walkTree(TreeEmitter& out, const JsonValue& v) {
  // One open container and the position in it. The frame points into the tree being written, so
  // the tree must not change during the walk.
  struct Frame {
    const JsonValue* v;
    size_t next;                           // arrays; objects in key order
    JsonObject::const_iterator it;         // objects in their own order
    std::vector<const std::string*> keys;  // objects in key order
  };
  const bool natural = out.naturalKeyOrder();
  std::vector<Frame> open;
  // Writes a scalar or an empty container, or opens a container.
  auto start = [&](const JsonValue& x) {
    switch (x.kind()) {
      case JsonValue::Kind::Null: out.null(); return;
      case JsonValue::Kind::Bool: out.boolean(x.boolean()); return;
      case JsonValue::Kind::Number: out.number(x.number()); return;
      case JsonValue::Kind::String: out.string(x.string()); return;
      case JsonValue::Kind::Array:
        if (x.array().empty()) {
          out.emptyArray();
          return;
        }
        out.beginArray();
        open.push_back(Frame{&x, 0, {}, {}});
        return;
      case JsonValue::Kind::Object: {
        if (x.object().empty()) {
          out.emptyObject();
          return;
        }
        Frame f{&x, 0, x.object().begin(), {}};
        // Only the keys are sorted, as pointers into the object; the values are looked up again
        // when their turn comes.
        if (natural) {
          f.keys.reserve(x.object().size());
          for (const auto& kv : x.object()) f.keys.push_back(&kv.first);
          f.keys = naturalOrder(std::move(f.keys));
        }
        out.beginObject();
        open.push_back(std::move(f));
        return;
      }
    }
  };
  start(v);
  // A scalar or empty root opens nothing, so the loop doesn't run. After a failure the containers
  // still open are left unclosed.
  while (!open.empty() && !out.failed()) {
    Frame& f = open.back();
    if (f.v->isArray()) {
      if (f.next < f.v->array().size()) {
        // start() may push a frame and move the vector's storage, which makes `f` invalid. The
        // index is therefore advanced before the call, and `continue` follows at once.
        start(f.v->array()[f.next++]);
        continue;
      }
      out.endArray();
    } else {
      if (natural ? f.next < f.keys.size() : f.it != f.v->object().end()) {
        // `kv` refers into the object and not into the frame, so it is still good after start()
        // has pushed. Both branches advance the position before the value is started.
        const auto& kv = natural ? *f.v->object().find(*f.keys[f.next++]) : *f.it++;
        out.key(kv.first);
        start(kv.second);
        continue;
      }
      out.endObject();
    }
    // Reached only when the innermost container has no more entries and its end has been written.
    open.pop_back();
  }
}

}  // namespace

void writeAnyJson(JsonWriter& w, const JsonValue& v) {
  JsonTree out(w);
  walkTree(out, v);
}

void writeAnyYaml(YamlEmitter& e, const JsonValue& v) {
  YamlTree out(e);
  walkTree(out, v);
}

}  // namespace ondrik::codec::detail

namespace ondrik::codec {

// Does nothing without a finder or when the text is not valid JSON. The check comes first so that
// the sink gets no part of a text that turns out to be broken further on.
void tellSecrets(std::string_view in, SecretFinder find, const SecretSink& sink) {
  if (find == nullptr || !validateJson(in).has_value()) return;
  JsonReader r(in);
  find(r, sink);
}

}  // namespace ondrik::codec
