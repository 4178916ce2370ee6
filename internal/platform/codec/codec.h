// Record encoding: JSON (compact for request bodies, indented for output),
// JSON decoding and YAML for output, all by walking the records' declared
// field tables.
//
//   struct DomainResponse {
//     codec::Time CreatedAt;
//     std::optional<std::string> Description;
//     static const codec::RecordDesc& Desc();
//   };
//   const codec::RecordDesc& DomainResponse::Desc() {
//     static constexpr codec::FieldDesc kFields[] = {
//         codec::field<&DomainResponse::CreatedAt>("created_at", "CreatedAt", codec::Presence::Required),
//         codec::field<&DomainResponse::Description>("description", "Description", codec::Presence::Optional),
//     };
//     static const codec::RecordDesc kDesc = codec::record<DomainResponse>("DomainResponse", kFields);
//     return kDesc;
//   }
//
// Supported member types: std::string, bool, integers, double, float, Uuid,
// Time, Bytes, JsonValue, StringEnum and types deriving from it, RawJson and
// types deriving from it, records, std::optional<T>, Nullable<T>,
// std::vector<T>, std::map<std::string, T>, and types with their own forms:
//   Result<std::string> MarshalJSON() const;         (or std::string)
//   Result<void> UnmarshalJSON(std::string_view);    (or void)
//   U MarshalYAML() const;                           (or Result<U>; U is encoded)
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/platform/codec/json_reader.h"
#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/record.h"
#include "internal/platform/codec/values.h"
#include "internal/platform/codec/yaml_emitter.h"
#include "internal/platform/core/errors.h"

namespace ondrik::codec {

template <class T>
concept Record = requires {
  { T::Desc() } -> std::same_as<const RecordDesc&>;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsNullable : std::false_type {};
template <class T>
struct IsNullable<Nullable<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

template <class T>
concept OwnJson = requires(const T& t) { t.MarshalJSON(); };
template <class T>
concept OwnJsonRead = requires(T& t, std::string_view s) { t.UnmarshalJSON(s); };
template <class T>
concept OwnYaml = requires(const T& t) { t.MarshalYAML(); };
template <class T>
concept Named = requires {
  { T::TypeName } -> std::convertible_to<std::string_view>;
};

template <class T>
inline constexpr bool kIntegral = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class>
inline constexpr bool kUnsupported = false;

// Parts that do not depend on the member type (codec.cpp).
void writeRecordJson(JsonWriter& w, const RecordDesc& d, const void* obj);
bool readRecordJson(JsonReader& r, const RecordDesc& d, void* obj);
void findRecordSecrets(JsonReader& r, const RecordDesc& d, const SecretSink& sink);
void writeRecordYaml(YamlEmitter& e, const RecordDesc& d, const void* obj);
void writeTimeJson(JsonWriter& w, const Time& t);
bool readTimeJson(JsonReader& r, Time& t);
bool readUuidJson(JsonReader& r, Uuid& u);
bool readBytesJson(JsonReader& r, Bytes& b);
bool readStringJson(JsonReader& r, std::string& s, std::string_view typeName);
bool readBoolJson(JsonReader& r, bool& b);
bool readSignedJson(JsonReader& r, std::int64_t& v, std::int64_t min, std::int64_t max, std::string_view typeName);
bool readUnsignedJson(JsonReader& r, std::uint64_t& v, std::uint64_t max, std::string_view typeName);
bool readFloat64Json(JsonReader& r, double& v);
bool readFloat32Json(JsonReader& r, float& v);
void writeAnyJson(JsonWriter& w, const JsonValue& v);
bool readAnyJson(JsonReader& r, JsonValue& v);
void writeAnyYaml(YamlEmitter& e, const JsonValue& v);
void writeBytesYaml(YamlEmitter& e, const Bytes& b);
void writeFloatYaml(YamlEmitter& e, double v, int bits);
void writeIntYaml(YamlEmitter& e, std::int64_t v);
void writeUintYaml(YamlEmitter& e, std::uint64_t v);
// Keys of a map in the YAML key order.
std::vector<const std::string*> naturalOrder(std::vector<const std::string*> keys);
std::string intTypeName(bool isSigned, std::size_t bytes);

// Type name in type errors ("int64", "[]DomainResponse", ...).
template <class T>
std::string typeName() {
  if constexpr (Named<T>) {
    return std::string(T::TypeName);
  } else if constexpr (Record<T>) {
    return std::string(T::Desc().typeName);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_base_of_v<StringEnum, T>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (kIntegral<T>) {
    return intTypeName(std::is_signed_v<T>, sizeof(T));
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else if constexpr (std::is_same_v<T, float>) {
    return "float32";
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return "UUID";
  } else if constexpr (std::is_same_v<T, Time>) {
    return "time";
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return "[]uint8";
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return "interface {}";
  } else if constexpr (IsOptional<T>::value || IsNullable<T>::value) {
    return typeName<typename T::value_type>();
  } else if constexpr (IsVector<T>::value) {
    // Appended to the prefix, not the prefix put in front of a temporary:
    // g++ 12 takes the move out of the temporary for an out-of-bounds copy.
    std::string name = "[]";
    return name.append(typeName<typename T::value_type>());
  } else if constexpr (IsStringMap<T>::value) {
    std::string name = "map[string]";
    return name.append(typeName<typename T::mapped_type>());
  } else {
    return "value";
  }
}

template <class T>
void writeJson(JsonWriter& w, const T& v);
template <class T>
bool readJson(JsonReader& r, T& v);
template <class T>
void writeYaml(YamlEmitter& e, const T& v, Presence p);

template <class T>
void writeJson(JsonWriter& w, const T& v) {
  if constexpr (OwnJson<T>) {
    auto res = v.MarshalJSON();
    std::string_view name;
    std::string nameStore = typeName<T>();
    name = nameStore;
    if constexpr (IsResult<decltype(res)>::value) {
      if (!res.has_value()) {
        w.fail(res.error());
        return;
      }
      w.raw(*res, name);
    } else {
      w.raw(res, name);
    }
  } else if constexpr (std::is_base_of_v<RawJson, T>) {
    std::string nameStore = typeName<T>();
    w.raw(v.raw.empty() ? std::string_view("null") : std::string_view(v.raw), nameStore);
  } else if constexpr (std::is_base_of_v<StringEnum, T>) {
    w.string(v.value);
  } else if constexpr (Record<T>) {
    writeRecordJson(w, T::Desc(), &v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (kIntegral<T>) {
    if constexpr (std::is_signed_v<T>)
      w.int64(static_cast<std::int64_t>(v));
    else
      w.uint64(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<T, double>) {
    w.float64(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.float32(v);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    w.string(v.str());
  } else if constexpr (std::is_same_v<T, Time>) {
    writeTimeJson(w, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    w.string(encodeBase64(v.data));
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    writeAnyJson(w, v);
  } else if constexpr (IsOptional<T>::value) {
    if (!v)
      w.null();
    else
      writeJson(w, *v);
  } else if constexpr (IsNullable<T>::value) {
    if (!v.isSet())
      w.null();
    else
      writeJson(w, v.get());
  } else if constexpr (IsVector<T>::value) {
    w.beginArray();
    for (const auto& e : v) writeJson(w, e);
    w.endArray();
  } else if constexpr (IsStringMap<T>::value) {
    w.beginObject();
    for (const auto& [k, e] : v) {
      w.key(k);
      writeJson(w, e);
    }
    w.endObject();
  } else {
    static_assert(kUnsupported<T>, "type not supported by the codec");
  }
}

template <class T>
bool readJson(JsonReader& r, T& v) {
  using Tok = JsonReader::Token;
  if constexpr (IsOptional<T>::value) {
    if (r.peek() == Tok::Null) {
      r.readNull();
      v.reset();
      return true;
    }
    if (!v) v.emplace();
    return readJson(r, *v);
  } else if constexpr (IsNullable<T>::value) {
    if (r.peek() == Tok::Null) {
      r.readNull();
      v.setNull();
      return true;
    }
    return readJson(r, v.emplace());
  } else if constexpr (OwnJsonRead<T>) {
    auto res = v.UnmarshalJSON(r.rawValue());
    if constexpr (IsResult<decltype(res)>::value) {
      if (!res.has_value()) return r.fatal(res.error());
    }
    return true;
  } else if constexpr (std::is_base_of_v<RawJson, T>) {
    v.raw.assign(r.rawValue());
    return true;
  } else if constexpr (std::is_base_of_v<StringEnum, T>) {
    return readStringJson(r, v.value, "string");
  } else if constexpr (Record<T>) {
    return readRecordJson(r, T::Desc(), &v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return readStringJson(r, v, "string");
  } else if constexpr (std::is_same_v<T, bool>) {
    return readBoolJson(r, v);
  } else if constexpr (kIntegral<T>) {
    static const std::string name = typeName<T>();
    if constexpr (std::is_signed_v<T>) {
      std::int64_t x = v;
      bool go = readSignedJson(r, x, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
      v = static_cast<T>(x);
      return go;
    } else {
      std::uint64_t x = v;
      bool go = readUnsignedJson(r, x, std::numeric_limits<T>::max(), name);
      v = static_cast<T>(x);
      return go;
    }
  } else if constexpr (std::is_same_v<T, double>) {
    return readFloat64Json(r, v);
  } else if constexpr (std::is_same_v<T, float>) {
    return readFloat32Json(r, v);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    return readUuidJson(r, v);
  } else if constexpr (std::is_same_v<T, Time>) {
    return readTimeJson(r, v);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return readBytesJson(r, v);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return readAnyJson(r, v);
  } else if constexpr (IsVector<T>::value) {
    Tok t = r.peek();
    if (t == Tok::Null) {
      r.readNull();
      v.clear();
      return true;
    }
    if (t != Tok::Array) return r.mismatch(typeName<T>());
    v.clear();
    r.beginArray();
    while (r.nextElement()) {
      v.emplace_back();
      if (!readJson(r, v.back())) return false;
    }
    return true;
  } else if constexpr (IsStringMap<T>::value) {
    Tok t = r.peek();
    if (t == Tok::Null) {
      r.readNull();
      v.clear();
      return true;
    }
    if (t != Tok::Object) return r.mismatch(typeName<T>());
    r.beginObject();
    std::string_view k;
    while (r.nextMember(k)) {
      std::string key(k);
      typename T::mapped_type e{};
      if (!readJson(r, e)) return false;
      v.insert_or_assign(std::move(key), std::move(e));
    }
    return true;
  } else {
    static_assert(kUnsupported<T>, "type not supported by the codec");
    return false;
  }
}

template <class T>
void writeYaml(YamlEmitter& e, const T& v, Presence p) {
  if constexpr (OwnYaml<T>) {
    auto res = v.MarshalYAML();
    if constexpr (IsResult<decltype(res)>::value) {
      if (!res.has_value()) {
        e.fail(res.error());
        e.null();
        return;
      }
      writeYaml(e, *res, Presence::Required);
    } else {
      writeYaml(e, res, Presence::Required);
    }
  } else if constexpr (std::is_base_of_v<RawJson, T>) {
    // Its one field is private: an empty mapping.
    e.emptyMapping();
  } else if constexpr (std::is_base_of_v<StringEnum, T>) {
    e.string(v.value);
  } else if constexpr (Record<T>) {
    writeRecordYaml(e, T::Desc(), &v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    e.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    e.plain(v ? "true" : "false");
  } else if constexpr (kIntegral<T>) {
    if constexpr (std::is_signed_v<T>)
      writeIntYaml(e, static_cast<std::int64_t>(v));
    else
      writeUintYaml(e, static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_same_v<T, double>) {
    writeFloatYaml(e, v, 64);
  } else if constexpr (std::is_same_v<T, float>) {
    writeFloatYaml(e, v, 32);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    e.string(v.str());
  } else if constexpr (std::is_same_v<T, Time>) {
    e.plain(v.str());
  } else if constexpr (std::is_same_v<T, Bytes>) {
    writeBytesYaml(e, v);
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    writeAnyYaml(e, v);
  } else if constexpr (IsOptional<T>::value) {
    using U = typename T::value_type;
    if (v) {
      writeYaml(e, *v, p);
    } else if (p == Presence::Required && (IsVector<U>::value || std::is_same_v<U, Bytes>)) {
      // A required list is held by value: never set prints as empty.
      e.emptySequence();
    } else if (p == Presence::Required && IsStringMap<U>::value) {
      e.emptyMapping();
    } else {
      e.null();
    }
  } else if constexpr (IsNullable<T>::value) {
    if (v.isSet())
      writeYaml(e, v.get(), p);
    else
      e.null();
  } else if constexpr (IsVector<T>::value) {
    if (v.empty()) {
      e.emptySequence();
      return;
    }
    e.beginSequence();
    for (const auto& x : v) writeYaml(e, x, Presence::Required);
    e.endSequence();
  } else if constexpr (IsStringMap<T>::value) {
    if (v.empty()) {
      e.emptyMapping();
      return;
    }
    std::vector<const std::string*> keys;
    keys.reserve(v.size());
    for (const auto& kv : v) keys.push_back(&kv.first);
    keys = naturalOrder(std::move(keys));
    e.beginMapping();
    for (const std::string* k : keys) {
      e.key(*k);
      writeYaml(e, v.find(*k)->second, Presence::Required);
    }
    e.endMapping();
  } else {
    static_assert(kUnsupported<T>, "type not supported by the codec");
  }
}

template <class T>
bool isSet(const T& v) {
  if constexpr (IsOptional<T>::value)
    return v.has_value();
  else if constexpr (IsNullable<T>::value)
    return v.isSpecified();
  else
    return true;
}

template <class T>
bool isEmpty(const T& v, Presence p) {
  if constexpr (IsOptional<T>::value) {
    using U = typename T::value_type;
    if (!v) return true;
    // Required lists, maps and bytes are held by value, so an empty one
    // counts as empty; optional ones are references, empty only when unset.
    if constexpr (IsVector<U>::value || IsStringMap<U>::value || std::is_same_v<U, Bytes>)
      return p == Presence::Required && isEmpty(*v, p);
    return false;
  } else if constexpr (IsNullable<T>::value) {
    return !v.isSpecified();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_base_of_v<StringEnum, T>) {
    return v.value.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsVector<T>::value || IsStringMap<T>::value) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return v.data.empty();
  } else if constexpr (std::is_same_v<T, JsonValue>) {
    return v.isNull();
  } else {
    return false;
  }
}

// Whether readJson reads a T as a record, or as a list, map or optional of
// records; the record type is its HeldRecord.
template <class T>
constexpr bool holdsRecordType() {
  if constexpr (IsOptional<T>::value || IsNullable<T>::value || IsVector<T>::value)
    return holdsRecordType<typename T::value_type>();
  else if constexpr (IsStringMap<T>::value)
    return holdsRecordType<typename T::mapped_type>();
  else if constexpr (OwnJsonRead<T> || std::is_base_of_v<RawJson, T> || std::is_base_of_v<StringEnum, T>)
    return false;
  else
    return Record<T>;
}

// The record a value of T holds: its own, or its elements' through
// optional, list and map; null for none.
template <class T>
const RecordDesc* heldRecord() {
  if constexpr (!holdsRecordType<T>())
    return nullptr;
  else if constexpr (IsOptional<T>::value || IsNullable<T>::value || IsVector<T>::value)
    return heldRecord<typename T::value_type>();
  else if constexpr (IsStringMap<T>::value)
    return heldRecord<typename T::mapped_type>();
  else
    return &T::Desc();
}

// Reads past one value that readJson would read into a T, telling `sink` of
// the texts of the secret fields in it.
template <class T>
void findSecrets(JsonReader& r, const SecretSink& sink) {
  using Tok = JsonReader::Token;
  if constexpr (IsOptional<T>::value || IsNullable<T>::value) {
    findSecrets<typename T::value_type>(r, sink);
  } else if constexpr (!holdsRecordType<T>()) {
    r.skipValue();
  } else if constexpr (IsVector<T>::value) {
    if (r.peek() != Tok::Array) return r.skipValue();
    r.beginArray();
    while (r.nextElement()) findSecrets<typename T::value_type>(r, sink);
  } else if constexpr (IsStringMap<T>::value) {
    if (r.peek() != Tok::Object) return r.skipValue();
    r.beginObject();
    std::string_view k;
    while (r.nextMember(k)) findSecrets<typename T::mapped_type>(r, sink);
  } else {
    findRecordSecrets(r, T::Desc(), sink);
  }
}

template <class T>
void writeJsonErased(JsonWriter& w, const void* p) {
  writeJson(w, *static_cast<const T*>(p));
}
template <class T>
bool readJsonErased(JsonReader& r, void* p) {
  return readJson(r, *static_cast<T*>(p));
}
template <class T>
void writeYamlErased(YamlEmitter& e, const void* p, Presence pr) {
  writeYaml(e, *static_cast<const T*>(p), pr);
}
template <class T>
bool isSetErased(const void* p) {
  return isSet(*static_cast<const T*>(p));
}
template <class T>
bool isEmptyErased(const void* p, Presence pr) {
  return isEmpty(*static_cast<const T*>(p), pr);
}
template <class T>
constexpr const RecordDesc& (*recordOf())() {
  if constexpr (Record<T>)
    return &T::Desc;
  else
    return nullptr;
}

}  // namespace detail

// The operations of one member type.
template <class T>
inline constexpr TypeOps kTypeOps = {
    &detail::writeJsonErased<T>, &detail::readJsonErased<T>, &detail::writeYamlErased<T>,
    &detail::isSetErased<T>,     &detail::isEmptyErased<T>,  detail::recordOf<T>(),
    &detail::heldRecord<T>,      &detail::findSecrets<T>,
};

namespace detail {

template <auto Member>
void* memberAt(const FieldDesc&, void* record) {
  using R = typename MemberOf<decltype(Member)>::Record;
  return &(static_cast<R*>(record)->*Member);
}

}  // namespace detail

// One field of a record: the member (field<&R::m>), its JSON key, its field
// name (the YAML key is the name lower-cased) and its presence.
template <auto Member>
constexpr FieldDesc field(std::string_view jsonKey, std::string_view name, Presence presence) {
  using M = typename MemberOf<decltype(Member)>::Field;
  return FieldDesc(jsonKey, name, presence, &detail::memberAt<Member>, &kTypeOps<M>);
}

// Whether a T may hold a secret field at any depth (worked out once).
template <class T>
bool holdsSecrets() {
  static const bool holds = [] {
    const RecordDesc* d = detail::heldRecord<T>();
    return d != nullptr && reachesSecret(*d);
  }();
  return holds;
}

// What reads past one JSON value telling a sink of the secret fields' texts
// in it, for one type (TypeOps::findSecrets).
using SecretFinder = void (*)(JsonReader&, const SecretSink&);

// T's finder, or null when no value of T holds a secret field.
template <class T>
SecretFinder secretFinder() {
  return holdsSecrets<T>() ? &detail::findSecrets<T> : nullptr;
}

// Tells `sink` of the texts `in` holds where a value of `find`'s type holds
// a secret field, whatever else the value is (a problem document that
// repeats a member of the record it stands in for); nothing when `in` is no
// JSON value. One pass over `in` after the check.
void tellSecrets(std::string_view in, SecretFinder find, const SecretSink& sink);

// Compact JSON: request bodies.
template <class T>
[[nodiscard]] Result<std::string> encodeJson(const T& v) {
  JsonWriter w(false);
  detail::writeJson(w, v);
  if (w.error()) return fail(*w.error());
  return std::move(w.out());
}

// Two blanks of indentation per level and one final newline: output.
template <class T>
[[nodiscard]] Result<std::string> encodeJsonIndent(const T& v) {
  JsonWriter w(true);
  detail::writeJson(w, v);
  if (w.error()) return fail(*w.error());
  w.out() += '\n';
  return std::move(w.out());
}

// encodeJsonIndent's text handed to `sink` as it is written: a document of
// kSpillBytes or more in pieces, so it is never held whole. An encoding
// error after the first piece leaves the pieces written.
template <class T>
[[nodiscard]] Result<void> encodeJsonIndentTo(const T& v, TextSink& sink) {
  JsonWriter w(true);
  w.spillTo(&sink);
  detail::writeJson(w, v);
  if (w.error()) return fail(*w.error());
  w.out() += '\n';
  return sink.put(w.out());
}

// Reads one JSON value into `v`; on an error `v` may be partly filled.
// `sink` is told of every secret field's text in the value first, so that
// an error that quotes another member, wherever it stands, can be masked.
template <class T>
[[nodiscard]] Result<void> decodeJson(std::string_view in, T& v, const SecretSink* sink = nullptr) {
  TRY(validateJson(in));
  if (sink != nullptr && holdsSecrets<T>()) {
    JsonReader secrets(in);
    detail::findSecrets<T>(secrets, *sink);
  }
  JsonReader r(in);
  detail::readJson(r, v);
  if (auto err = r.error()) return fail(*err);
  return ok();
}

// One block-style YAML document, as the output writer prints it.
// `indent`: blanks per nesting level (YamlEmitter).
template <class T>
[[nodiscard]] Result<std::string> encodeYaml(const T& v, int indent = 2) {
  YamlEmitter e(indent);
  detail::writeYaml(e, v, Presence::Required);
  if (e.error()) return fail(*e.error());
  return e.finish();
}

// encodeYaml's text handed to `sink` as encodeJsonIndentTo hands on JSON.
template <class T>
[[nodiscard]] Result<void> encodeYamlTo(const T& v, TextSink& sink, int indent = 2) {
  YamlEmitter e(indent);
  e.spillTo(&sink);
  detail::writeYaml(e, v, Presence::Required);
  if (e.error()) return fail(*e.error());
  std::string rest = e.finish();
  if (e.error()) return fail(*e.error());
  return sink.put(rest);
}

}  // namespace ondrik::codec
