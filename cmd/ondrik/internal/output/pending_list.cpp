/*
 * Encodes a document around one long list while its items are still arriving. The constructors
 * write what precedes the list, item() opens it on first use, and finish() closes it, writes what
 * follows and hands the gathered document to the output writer. Text collects in the encoder's
 * buffer and moves to doc_ in order, so finish() must come last and only once.
 */
#include "cmd/ondrik/internal/output/pending_list.h"

namespace ondrik::output::detail {

template <class W>
void PendingText<W>::added() {
  // Checked after a whole item, so the buffer can pass the limit by as much as one item's text.
  if (w_.out().size() >= kPendingChunk) endPage();
}

template <class W>
void PendingText<W>::endPage() {
  doc_.append(w_.out());
  w_.out().clear();
}

template <class W>
std::size_t PendingText<W>::size() {
  return doc_.size() + w_.out().size();
}

template class PendingText<codec::JsonWriter>;
template class PendingText<codec::YamlEmitter>;

JsonListText::JsonListText(const codec::RecordDesc& desc, const void* payload, const void* items)
    : PendingText(true), desc_(desc), payload_(payload) {
  // The list is recognised by its address within the payload, not by its key. `items` must be the
  // address of a described member, since at_ later indexes the members.
  const auto& members = desc_.members;
  while (at_ < members.size() && members[at_].in(payload_) != items) ++at_;
  w_.beginObject();
  codec::writeJsonMembers(w_, desc_, payload_, 0, at_);
}

codec::JsonWriter& JsonListText::item() {
  if (!open_) {
    w_.key(desc_.members[at_].key);
    w_.beginArray();
    open_ = true;
  }
  return w_;
}

Result<void> JsonListText::finish(Writer& out) {
  // With no item added, the list member is read from the payload here, so an empty list set just
  // before finish() still shows. Either way at_ itself is done and the rest starts at at_ + 1.
  if (open_)
    w_.endArray();
  else
    codec::writeJsonMembers(w_, desc_, payload_, at_, at_ + 1);
  codec::writeJsonMembers(w_, desc_, payload_, at_ + 1, desc_.members.size());
  w_.endObject();
  w_.out() += '\n';
  endPage();
  if (w_.error()) return fail(*w_.error());
  return out.RenderPending(doc_);
}

YamlListText::YamlListText(const codec::RecordDesc& desc, const void* payload, const void* items) {
  reach(desc, payload, items);
  for (const Level& l : levels_) {
    w_.beginMapping();
    codec::writeYamlFields(w_, *l.desc, l.obj, 0, l.at);
    w_.key(l.desc->yamlKeys[l.at]);
  }
}

codec::YamlEmitter& YamlListText::item() {
  if (!open_) {
    w_.beginSequence();
    open_ = true;
  }
  return w_;
}

Result<void> YamlListText::finish(Writer& out) {
  if (open_) {
    w_.endSequence();
  } else {
    const Level& l = levels_.back();
    codec::writeYamlFieldValue(w_, l.desc->fields[l.at], l.obj);
  }
  // Innermost mapping first: its remaining fields must be written before it is closed and its
  // parent resumes.
  for (auto l = levels_.rbegin(); l != levels_.rend(); ++l) {
    codec::writeYamlFields(w_, *l->desc, l->obj, l->at + 1, l->desc->fields.size());
    w_.endMapping();
  }
  if (w_.error()) return fail(*w_.error());
  doc_.append(w_.finish());
  return out.RenderPending(doc_);
}

// Depth-first search that leaves levels_ holding the path from the outer record to the items when
// it succeeds; each dead end is popped again. An embedded record is entered rather than compared,
// as it can share its address with its own first field.
bool YamlListText::reach(const codec::RecordDesc& d, const void* obj, const void* items) {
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

}  // namespace ondrik::output::detail
