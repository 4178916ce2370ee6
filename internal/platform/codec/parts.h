// A record's JSON or YAML written in parts, for a document assembled while
// its data arrives (a long list encoded page by page): the members or fields
// from..to of an open object or mapping, one field's value, and one value,
// each as the record encoders write them.
#pragma once

#include <cstddef>

#include "internal/platform/codec/codec.h"
#include "internal/platform/codec/json_parts.h"
#include "internal/platform/codec/yaml_parts.h"

namespace ondrik::codec {

// The members from..to (indices into d.members) of an open object, each
// written or left out as the record encoder does.
inline void writeJsonMembers(JsonWriter& w, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to) {
  detail::writeMembersJson(w, d, obj, from, to);
}

// The fields from..to (indices into d.fields) of an open mapping, each key
// and value as the record encoder writes them.
inline void writeYamlFields(YamlEmitter& e, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to) {
  detail::writeFieldsYaml(e, d, obj, from, to);
}

// The value of field `f` of the record at `obj`, its key already written.
inline void writeYamlFieldValue(YamlEmitter& e, const FieldDesc& f, const void* obj) {
  f.ops()->writeYaml(e, f.in(obj), f.presence());
}

// One value, as an element of an open array or sequence.
template <class T>
void writeJsonValue(JsonWriter& w, const T& v) {
  detail::writeJson(w, v);
}
template <class T>
void writeYamlValue(YamlEmitter& e, const T& v) {
  detail::writeYaml(e, v, Presence::Required);
}

}  // namespace ondrik::codec
