/*
 * Implements the JSON merge and the union that holds its value as raw JSON text. The As methods
 * decode that text on demand, the From methods overwrite it with a new encoding, and the Merge
 * methods encode their argument and hand it to merge. That calls jsonMerge, which parses both
 * sides into node trees, combines them recursively and writes the result as text again. Objects
 * sit in a sorted map, so the original member order is lost.
 */
#include "pkg/openapi/v1/client/union.h"

#include <map>
#include <vector>

namespace ondrik::client {
namespace {

// A parsed JSON value whose numbers keep their text.
struct Node {
  // Decides which of the fields below carries the value; the others keep their defaults.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool b = false;
  std::string text;  // number text or string value
  std::vector<Node> array;
  std::map<std::string, Node> object;
};

// Reads one value and, by recursion, what it contains. It has no way to report an error, which is
// why parse validates the whole text first. The node must be fresh, since array elements are
// appended to it.
void parseNode(codec::JsonReader& r, Node& n) {
  using Tok = codec::JsonReader::Token;
  switch (r.peek()) {
    case Tok::Null:
      r.readNull();
      n.kind = Node::Kind::Null;
      return;
    case Tok::True:
    case Tok::False:
      n.kind = Node::Kind::Bool;
      n.b = r.readBool();
      return;
    case Tok::Number:
      n.kind = Node::Kind::Number;
      // Kept as text so that large integers and long fractions are not rounded by a conversion.
      n.text = r.readNumberText();
      return;
    case Tok::String:
      n.kind = Node::Kind::String;
      r.readString(n.text);
      return;
    case Tok::Array:
      n.kind = Node::Kind::Array;
      r.beginArray();
      while (r.nextElement()) parseNode(r, n.array.emplace_back());
      return;
    case Tok::Object: {
      n.kind = Node::Kind::Object;
      r.beginObject();
      std::string_view k;
      while (r.nextMember(k)) {
        // Copied before the nested parse, because k is only a view and parseNode moves the same
        // reader on.
        std::string key(k);
        Node v;
        parseNode(r, v);
        // When a key is repeated the last value wins: {"a":1,"a":2} leaves a as 2.
        n.object.insert_or_assign(std::move(key), std::move(v));
      }
      return;
    }
    case Tok::End:
      return;
  }
}

Result<Node> parse(std::string_view text) {
  TRY(codec::validateJson(text));
  codec::JsonReader r(text);
  Node n;
  parseNode(r, n);
  return n;
}

void write(codec::JsonWriter& w, const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: w.null(); return;
    case Node::Kind::Bool: w.boolean(n.b); return;
    case Node::Kind::Number: w.numberText(n.text); return;
    case Node::Kind::String: w.string(n.text); return;
    case Node::Kind::Array:
      w.beginArray();
      for (const Node& e : n.array) write(w, e);
      w.endArray();
      return;
    case Node::Kind::Object:
      w.beginObject();
      for (const auto& [k, v] : n.object) {
        w.key(k);
        write(w, v);
      }
      w.endObject();
      return;
  }
}

// Declared ahead because it and mergeValue call each other.
Node mergeObjects(const Node& data, const Node& patch);

// The value under `key` of a target after merging `patch`'s member of that key.
Node mergeValue(const Node& patch, const std::string& key, const Node& value) {
  auto it = patch.object.find(key);
  if (it == patch.object.end()) return value;
  const Node& pv = it->second;
  const bool pvObject = pv.kind == Node::Kind::Object;
  if (value.kind == Node::Kind::Object) {
    // An object is never replaced by a non-object.
    return pvObject ? mergeObjects(value, pv) : value;
  }
  // An object patch does not replace an array; its keys are taken as element indices.
  if (value.kind == Node::Kind::Array && pvObject) return mergeObjects(value, pv);
  // A null in the patch is stored like other values and does not remove the key: {"a":1} merged
  // with {"a":null} gives {"a":null}.
  return pv;
}

Node mergeObjects(const Node& data, const Node& patch) {
  // A patch that is no object changes nothing at this level.
  if (patch.kind != Node::Kind::Object) return data;
  if (data.kind == Node::Kind::Array) {
    Node out;
    out.kind = Node::Kind::Array;
    // [1,2] with the patch {"1":5} becomes [1,5]. A key such as "2" matches no index and is
    // dropped, so the array keeps its length.
    for (size_t i = 0; i < data.array.size(); ++i) out.array.push_back(mergeValue(patch, std::to_string(i), data.array[i]));
    return out;
  }
  if (data.kind == Node::Kind::Object) {
    Node out;
    out.kind = Node::Kind::Object;
    // Keys of the data come first, merged where the patch has them too; the next loop adds those
    // found only in the patch. {"a":1,"b":2} with {"b":3,"c":4} gives a 1, b 3 and c 4.
    for (const auto& [k, v] : data.object) out.object.emplace(k, mergeValue(patch, k, v));
    for (const auto& [k, v] : patch.object)
      if (!data.object.contains(k)) out.object.emplace(k, v);
    return out;
  }
  return data;
}

}  // namespace

Result<std::string> jsonMerge(std::string_view target, std::string_view patch) {
  // Replaced before parsing, since an empty text is not valid JSON.
  if (target.empty()) target = "{}";
  if (patch.empty()) patch = "{}";
  auto data = parse(target);
  if (!data.has_value()) return failf("error in data JSON: {}", data.error().text());
  auto p = parse(patch);
  if (!p.has_value()) return failf("error in patch JSON: {}", p.error().text());
  const Node merged = mergeObjects(*data, *p);
  codec::JsonWriter w(false);
  write(w, merged);
  if (w.error()) return failf("error writing merged JSON: {}", w.error()->text());
  return std::move(w.out());
}

Result<bool> BlueprintParameter_Default::AsBlueprintParameterDefault0() const {
  bool v = false;
  TRY(codec::decodeJson(raw, v));
  return v;
}

Result<std::int64_t> BlueprintParameter_Default::AsBlueprintParameterDefault1() const {
  std::int64_t v = 0;
  TRY(codec::decodeJson(raw, v));
  return v;
}

Result<std::string> BlueprintParameter_Default::AsBlueprintParameterDefault2() const {
  std::string v;
  TRY(codec::decodeJson(raw, v));
  return v;
}

Result<void> BlueprintParameter_Default::FromBlueprintParameterDefault0(bool v) {
  // Encoded into a separate text first, so a failed encoding leaves the held value as it was.
  TRY_ASSIGN(text, codec::encodeJson(v));
  raw = std::move(text);
  return ok();
}

Result<void> BlueprintParameter_Default::FromBlueprintParameterDefault1(std::int64_t v) {
  TRY_ASSIGN(text, codec::encodeJson(v));
  raw = std::move(text);
  return ok();
}

Result<void> BlueprintParameter_Default::FromBlueprintParameterDefault2(std::string_view v) {
  TRY_ASSIGN(text, codec::encodeJson(std::string(v)));
  raw = std::move(text);
  return ok();
}

Result<void> BlueprintParameter_Default::merge(const std::string& patch) {
  auto merged = jsonMerge(raw, patch);
  if (!merged.has_value()) {
    // The old text is given up here, so MarshalJSON yields "null" after a failed merge.
    raw.clear();
    return fail(merged.error());
  }
  raw = std::move(*merged);
  return ok();
}

Result<void> BlueprintParameter_Default::MergeBlueprintParameterDefault0(bool v) {
  // A failed encoding returns before merge is reached and, unlike a failed merge, does not clear
  // the held text.
  TRY_ASSIGN(patch, codec::encodeJson(v));
  return merge(patch);
}

Result<void> BlueprintParameter_Default::MergeBlueprintParameterDefault1(std::int64_t v) {
  TRY_ASSIGN(patch, codec::encodeJson(v));
  return merge(patch);
}

Result<void> BlueprintParameter_Default::MergeBlueprintParameterDefault2(std::string_view v) {
  TRY_ASSIGN(patch, codec::encodeJson(std::string(v)));
  return merge(patch);
}

Result<std::string> BlueprintParameter_Default::MarshalJSON() const {
  // An empty text would not be a JSON value, so null stands in for it.
  if (raw.empty()) return std::string("null");
  return raw;
}

Result<void> BlueprintParameter_Default::UnmarshalJSON(std::string_view data) {
  // Stored unchecked, so a value of an unexpected type is noticed only when an As method decodes
  // it.
  raw.assign(data);
  return ok();
}

}  // namespace ondrik::client
