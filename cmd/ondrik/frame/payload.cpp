#include "cmd/ondrik/frame/payload.h"

#include <fmt/core.h>

#include "internal/platform/codec/json_writer.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

std::string cellUuid(const codec::Uuid& id) { return id.str(); }

std::string cellUuid(const std::optional<codec::Uuid>& id, std::string_view absent) {
  return id.has_value() ? id->str() : std::string(absent);
}

std::string cellTime(const codec::Time& t) {
  // The same instant in UTC without its fraction of a second.
  return codec::Time(t.unixSeconds(), 0, 0).str();
}

std::string cellTime(const std::optional<codec::Time>& t, std::string_view absent) {
  return t.has_value() ? cellTime(*t) : std::string(absent);
}

std::string cellText(const std::optional<std::string>& s, std::string_view absent) {
  return s.has_value() ? *s : std::string(absent);
}

std::string cellInt(std::int64_t v) { return std::to_string(v); }

std::string cellBool(bool v) { return v ? "true" : "false"; }

std::string cellValue(const codec::JsonValue& root) {
  // Iterative, so that a deeply nested value needs no deep recursion: the
  // stack holds the open lists and objects, innermost last.
  struct Open {
    const codec::JsonValue* v;
    std::size_t next;
    codec::JsonObject::const_iterator it;
  };
  std::string out;
  std::vector<Open> open;
  auto start = [&](const codec::JsonValue& v) {
    switch (v.kind()) {
      case codec::JsonValue::Kind::Null: out += "<nil>"; return;
      case codec::JsonValue::Kind::Bool: out += cellBool(v.boolean()); return;
      case codec::JsonValue::Kind::Number: out += formatG(v.number()); return;
      case codec::JsonValue::Kind::String: out += v.string(); return;
      case codec::JsonValue::Kind::Array:
        out += '[';
        open.push_back({&v, 0, {}});
        return;
      case codec::JsonValue::Kind::Object:
        out += "map[";
        open.push_back({&v, 0, v.object().begin()});
        return;
    }
  };
  start(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.v->isArray() && top.next < top.v->array().size()) {
      if (top.next > 0) out += ' ';
      start(top.v->array()[top.next++]);
      continue;
    }
    if (top.v->isObject() && top.it != top.v->object().end()) {
      if (top.it != top.v->object().begin()) out += ' ';
      const auto& [key, value] = *top.it++;
      out += key;
      out += ':';
      start(value);
      continue;
    }
    out += ']';
    open.pop_back();
  }
  return out;
}

std::string cellValue(const std::optional<codec::JsonValue>& v) {
  return v.has_value() ? cellValue(*v) : cellValue(codec::JsonValue());
}

}  // namespace ondrik::commands
