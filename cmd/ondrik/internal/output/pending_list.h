// The JSON and YAML of a long list encoded page by page into pending output
// (the --all walk): the list's other members as an empty list record has
// them, its items as they arrive, and the whole document rendered once the
// last page is in.
//
// `Payload` is a list payload: its RecordType, its Desc(), its member Record
// holding the list record and ItemsMember, the list record's items, which
// the list record's description declares and the payload's reaches (the
// frame's listPayload embeds its record whole).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/pending.h"
#include "internal/platform/codec/parts.h"
#include "internal/platform/core/errors.h"

namespace ondrik::output {

// How much encoded text a pending list holds before it moves on into the
// pending output: a page's worth held besides would be as large again as the
// page's body.
inline constexpr std::size_t kPendingChunk = 32 * 1024;

// The JSON of a gathered list (a listPayload), encoded page by page into
// pending output: the list's other members as an empty list record has
// them, its items as they arrive.
template <class Payload>
class PendingJsonList {
 public:
  using List = typename Payload::RecordType;

  PendingJsonList() {
    const auto& members = Payload::Desc().members;
    const void* items = &(payload_.Record.*Payload::ItemsMember);
    while (at_ < members.size() && members[at_].in(&payload_) != items) ++at_;
    w_.beginObject();
    codec::writeJsonMembers(w_, Payload::Desc(), &payload_, 0, at_);
  }

  template <class Item>
  void add(const Item& item) {
    if (!open_) {
      w_.key(Payload::Desc().members[at_].key);
      w_.beginArray();
      open_ = true;
    }
    codec::writeJsonValue(w_, item);
    if (w_.out().size() >= kPendingChunk) endPage();
  }
  // The text so far moves to the pending output; the writer's buffer stays.
  void endPage() {
    doc_.append(w_.out());
    w_.out().clear();
  }
  // The bytes of the document so far.
  std::size_t size() { return doc_.size() + w_.out().size(); }
  // The rest of the document: without items the member as an unset list
  // (or, when `asList`, an empty one) is written.
  Result<void> finish(Writer& out, bool asList) {
    const auto& d = Payload::Desc();
    if (open_) {
      w_.endArray();
    } else {
      if (asList) (payload_.Record.*Payload::ItemsMember).emplace();
      codec::writeJsonMembers(w_, d, &payload_, at_, at_ + 1);
    }
    codec::writeJsonMembers(w_, d, &payload_, at_ + 1, d.members.size());
    w_.endObject();
    w_.out() += '\n';
    endPage();
    if (w_.error()) return fail(*w_.error());
    return out.RenderPending(doc_);
  }

 private:
  Payload payload_{};
  std::size_t at_ = 0;
  codec::JsonWriter w_{true};
  PendingBytes doc_;
  bool open_ = false;
};

// The YAML of a gathered list (a listPayload), encoded page by page into
// pending output: the mappings that lead to the items opened, each with the
// fields before the one that holds them, then the items as they arrive, then
// each mapping's fields after it.
template <class Payload>
class PendingYamlList {
 public:
  PendingYamlList() {
    reach(Payload::Desc(), &payload_, &(payload_.Record.*Payload::ItemsMember));
    for (const Level& l : levels_) {
      e_.beginMapping();
      codec::writeYamlFields(e_, *l.desc, l.obj, 0, l.at);
      e_.key(l.desc->yamlKeys[l.at]);
    }
  }
  template <class Item>
  void add(const Item& item) {
    if (!open_) {
      e_.beginSequence();
      open_ = true;
    }
    codec::writeYamlValue(e_, item);
    if (e_.out().size() >= kPendingChunk) endPage();
  }
  // The text so far moves to the pending output; the emitter's buffer stays.
  void endPage() {
    doc_.append(e_.out());
    e_.out().clear();
  }
  // The bytes of the document so far.
  std::size_t size() { return doc_.size() + e_.out().size(); }
  // The rest of the document: without items their field as an unset list
  // (or, when `asList`, an empty one) is written.
  Result<void> finish(Writer& out, bool asList) {
    if (open_) {
      e_.endSequence();
    } else {
      if (asList) (payload_.Record.*Payload::ItemsMember).emplace();
      const Level& l = levels_.back();
      const codec::FieldDesc& f = l.desc->fields[l.at];
      codec::writeYamlFieldValue(e_, f, l.obj);
    }
    for (auto l = levels_.rbegin(); l != levels_.rend(); ++l) {
      codec::writeYamlFields(e_, *l->desc, l->obj, l->at + 1, l->desc->fields.size());
      e_.endMapping();
    }
    if (e_.error()) return fail(*e_.error());
    doc_.append(e_.finish());
    return out.RenderPending(doc_);
  }

 private:
  // One mapping on the way to the items: its record and the field taken.
  struct Level {
    const codec::RecordDesc* desc;
    const void* obj;
    std::size_t at;
  };
  // Finds `items` among the fields of `obj`, or of the records embedded in
  // it (written as mappings of their own), and notes the way there.
  bool reach(const codec::RecordDesc& d, const void* obj, const void* items) {
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      const codec::FieldDesc& f = d.fields[i];
      levels_.push_back(Level{&d, obj, i});
      if (f.isEmbedded() && f.ops()->record != nullptr) {
        if (reach(f.ops()->record(), f.in(obj), items)) return true;
      } else if (f.in(obj) == items) {
        return true;
      }
      levels_.pop_back();
    }
    return false;
  }

  Payload payload_{};
  std::vector<Level> levels_;
  codec::YamlEmitter e_;
  PendingBytes doc_;
  bool open_ = false;
};

}  // namespace ondrik::output
