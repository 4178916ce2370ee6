// Declared field tables of records. A record is a plain struct with
//
//   static const codec::RecordDesc& Desc();
//
// whose table lists its fields in declaration order; the JSON and YAML codecs
// walk these tables, so no record has encoding code of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrik::codec {

enum class Presence : std::uint8_t {
  Required,  // always written; an unset list, map, bytes or free-form value as null
  Optional,  // omitted when unset
  Nullable,  // always written, null when unset
};

class JsonWriter;
class JsonReader;
class YamlEmitter;
struct RecordDesc;

// Told of each secret a decoded text carries (the value of a field declared
// secret()), so that whoever shows a text later can mask it there.
class SecretSink {
 public:
  virtual ~SecretSink() = default;
  virtual void receives(std::string_view secret) const = 0;
};

// What the codecs can do with one C++ type; one constant instance per type.
struct TypeOps {
  void (*writeJson)(JsonWriter&, const void*);
  // False when decoding must stop (the reader holds the error).
  bool (*readJson)(JsonReader&, void*);
  void (*writeYaml)(YamlEmitter&, const void*, Presence);
  // False only for an unset optional or three-state value.
  bool (*isSet)(const void*);
  // Emptiness for omitEmpty: unset, empty text, zero, false, empty list or map.
  bool (*isEmpty)(const void*, Presence);
  // The record's table, for records only (embedding needs it).
  const RecordDesc& (*record)();
  // The record type a value holds: its own, or its elements' through
  // optional, list and map; null for none.
  const RecordDesc* (*holds)();
  // Reads past one value, telling the sink of the secret fields' texts in it.
  void (*findSecrets)(JsonReader&, const SecretSink&);
};

// The record and field types of a data member pointer type.
template <class T>
struct MemberOf;
template <class R, class F>
struct MemberOf<F R::*> {
  using Record = R;
  using Field = F;
};

// One declared field; made by codec::field(), refined by the modifiers.
class FieldDesc {
 public:
  // Reaches the field inside a record of its type.
  using Access = void* (*)(const FieldDesc&, void* record);

  constexpr FieldDesc(std::string_view jsonKey, std::string_view name, Presence presence, Access access,
                      const TypeOps* ops)
      : jsonKey_(jsonKey), name_(name), presence_(presence), access_(access), ops_(ops) {}

  // A record member whose fields are promoted into the enclosing JSON object;
  // in YAML it nests under the lower-cased name of its type.
  constexpr FieldDesc embedded() const {
    FieldDesc f = *this;
    f.embedded_ = true;
    return f;
  }
  // Left out of JSON when empty (unset, "", 0, false, empty list or map).
  constexpr FieldDesc omitEmpty() const {
    FieldDesc f = *this;
    f.omitEmpty_ = true;
    return f;
  }
  // A text that is a credential (an issued token, a one-time plaintext):
  // decodeJson tells its sink of it.
  constexpr FieldDesc secret() const {
    FieldDesc f = *this;
    f.secret_ = true;
    return f;
  }
  // YAML key in place of the lower-cased field name.
  constexpr FieldDesc yamlKey(std::string_view key) const {
    FieldDesc f = *this;
    f.yamlKey_ = key;
    f.hasYamlKey_ = true;
    return f;
  }

  std::string_view jsonKey() const { return jsonKey_; }
  std::string_view name() const { return name_; }
  Presence presence() const { return presence_; }
  // The field inside `record`, a record of the field's type.
  void* in(void* record) const { return access_(*this, record); }
  const void* in(const void* record) const { return access_(*this, const_cast<void*>(record)); }
  const TypeOps* ops() const { return ops_; }
  bool isEmbedded() const { return embedded_; }
  bool isOmitEmpty() const { return omitEmpty_; }
  bool isSecret() const { return secret_; }
  bool hasYamlKey() const { return hasYamlKey_; }
  std::string_view yamlKeyText() const { return yamlKey_; }

 private:
  std::string_view jsonKey_;
  std::string_view name_;
  Presence presence_;
  Access access_;
  const TypeOps* ops_;
  bool embedded_ = false;
  bool omitEmpty_ = false;
  bool secret_ = false;
  bool hasYamlKey_ = false;
  std::string_view yamlKey_;
};

// The table of one record type, with the views the codecs derive from it.
struct RecordDesc {
  // One member of the JSON object: a declared field, or a field promoted from
  // an embedded record, reached through the field that holds that record.
  struct Member {
    std::string_view key;
    std::string folded;        // key in Go's case-folded form, for the fallback match
    const FieldDesc* field;    // the declared field, or the one holding the embedded record
    const Member* inner;       // for a promoted field: its member in the embedded record
    const TypeOps* ops;
    Presence presence;
    bool omitEmpty;
    int depth;           // 0 for own fields, 1.. for promoted ones
    std::string quoted;  // key as a JSON string literal, as written
    bool secret;         // the field is declared secret()

    // The member's value inside `record`.
    void* in(void* record) const {
      void* p = field->in(record);
      return inner == nullptr ? p : inner->in(p);
    }
    const void* in(const void* record) const { return in(const_cast<void*>(record)); }
  };

  std::string_view typeName;
  std::span<const FieldDesc> fields;  // as declared
  std::vector<Member> members;        // JSON members in writing order
  std::vector<std::string> yamlKeys;  // one per declared field
  std::string yamlTypeKey;            // lower-cased type name (key of an embedded record)

  RecordDesc(std::string_view typeName, std::span<const FieldDesc> fields);
  RecordDesc(const RecordDesc&) = delete;
  RecordDesc& operator=(const RecordDesc&) = delete;
  RecordDesc(RecordDesc&&) = default;

  // The member for a received key: exact spelling first, then the first one
  // whose key matches without regard to letter case; null when none does.
  const Member* find(std::string_view key) const;
};

// Whether a value of the record, at any depth, may hold a secret field.
bool reachesSecret(const RecordDesc& d);

// Case-folded form of a key as the reader compares it (ASCII letters
// upper-cased; the few non-ASCII letters whose upper case is ASCII mapped).
std::string foldKey(std::string_view key);

template <class R, std::size_t N>
RecordDesc record(std::string_view typeName, const FieldDesc (&fields)[N]) {
  return RecordDesc(typeName, std::span<const FieldDesc>(fields, N));
}
// A record without fields.
template <class R>
RecordDesc record(std::string_view typeName) {
  return RecordDesc(typeName, std::span<const FieldDesc>());
}

}  // namespace ondrik::codec
