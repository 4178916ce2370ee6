/*
 * Turns the declared fields of a record into the flat member list that JSON uses, and answers
 * lookups on it. The constructor gathers own and promoted members, drops the keys that lose a
 * conflict, and only then quotes those kept. Lookup and the search for secrets walk that finished
 * list. Promoted members point into the table of the embedded record, so that table must outlive
 * this one.
 */
#include "internal/platform/codec/record.h"

#include <algorithm>
#include <map>

#include "internal/platform/codec/json_writer.h"
#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::codec {
// Other letters beyond ASCII are copied unchanged, so "É" and "é" stay different keys.
std::string foldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (size_t i = 0; i < key.size();) {
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      out += ascii::toUpper(key[i]);
      ++i;
      continue;
    }
    size_t len;
    const char32_t r = decodeRune(key, i, len);
    // The two letters whose upper case is ASCII.
    if (r == 0x017F)
      out += 'S';
    else if (r == 0x0131)
      out += 'I';
    else
      out.append(key.data() + i, len);
    i += len;
  }
  return out;
}

RecordDesc::RecordDesc(std::string_view name, std::span<const FieldDesc> declared)
    : typeName(name), fields(declared), yamlTypeKey(ascii::lower(name)) {
  std::vector<Member> all;
  for (const FieldDesc& f : declared) {
    if (f.isEmbedded() && f.ops()->record != nullptr) {
      const RecordDesc& inner = f.ops()->record();
      for (const Member& m : inner.members) {
        all.push_back(Member{m.key, m.folded, &f, &m, m.ops, m.presence, m.omitEmpty, m.depth + 1, {}, m.secret});
      }
      yamlKeys.push_back(f.hasYamlKey() ? std::string(f.yamlKeyText()) : inner.yamlTypeKey);
      continue;
    }
    all.push_back(Member{f.jsonKey(), foldKey(f.jsonKey()), &f, nullptr, f.ops(), f.presence(), f.isOmitEmpty(), 0,
                         {}, f.isSecret()});
    yamlKeys.push_back(f.hasYamlKey() ? std::string(f.yamlKeyText()) : ascii::lower(f.name()));
  }
  // A key held by several members goes to the shallowest one; a tie at that
  // depth hides the key altogether.
  std::map<std::string_view, std::pair<int, int>> best;  // key -> (depth, count)
  // Two embedded records that both bring "id" give (1, 2) and neither is kept; an own "id" at
  // depth 0 replaces that with (0, 1) and wins.
  for (const Member& m : all) {
    auto [it, fresh] = best.try_emplace(m.key, m.depth, 1);
    if (fresh) continue;
    if (m.depth < it->second.first)
      it->second = {m.depth, 1};
    else if (m.depth == it->second.first)
      ++it->second.second;
  }
  for (Member& m : all) {
    const auto& b = best[m.key];
    if (m.depth == b.first && b.second == 1) members.push_back(std::move(m));
  }
  for (Member& m : members) JsonWriter::appendQuoted(m.quoted, m.key);
}

const RecordDesc::Member* RecordDesc::find(std::string_view key) const {
  // The exact pass runs to the end first: with members "id" and "ID", a received "ID" must not
  // stop at "id".
  for (const Member& m : members)
    if (m.key == key) return &m;
  const std::string folded = foldKey(key);
  for (const Member& m : members)
    if (m.folded == folded) return &m;
  return nullptr;
}

namespace {
// Depth first over the records the members hold; a record met again (a
// tree of its own kind) adds nothing.
bool reaches(const RecordDesc& d, std::vector<const RecordDesc*>& seen) {
  // Returning false here loses no secret: the record is either searched already without a hit, or
  // still being searched by a caller further up.
  if (std::find(seen.begin(), seen.end(), &d) != seen.end()) return false;
  seen.push_back(&d);
  for (const RecordDesc::Member& m : d.members) {
    if (m.secret) return true;
    const RecordDesc* held = m.ops->holds();
    if (held != nullptr && reaches(*held, seen)) return true;
  }
  return false;
}
}  // namespace

bool reachesSecret(const RecordDesc& d) {
  std::vector<const RecordDesc*> seen;
  return reaches(d, seen);
}

}  // namespace ondrik::codec
