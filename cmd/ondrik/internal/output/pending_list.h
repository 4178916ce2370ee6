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

namespace detail {

// What both documents below hold: the writer (codec::JsonWriter or
// codec::YamlEmitter), the text moved on so far, and whether the items'
// list is open.
template <class W>
class PendingText {
 public:
  PendingText(const PendingText&) = delete;
  PendingText& operator=(const PendingText&) = delete;

  // After an item: a chunk's worth of text moves on.
  void added();
  // The text so far moves to the pending output; the writer's buffer stays.
  void endPage();
  // The bytes of the document so far.
  std::size_t size();
  bool opened() const { return open_; }

 protected:
  template <class... A>
  explicit PendingText(A... writerArgs) : w_(writerArgs...) {}
  ~PendingText() = default;

  W w_;
  PendingBytes doc_;
  bool open_ = false;
};
extern template class PendingText<codec::JsonWriter>;
extern template class PendingText<codec::YamlEmitter>;

// The untyped halves of the two documents below: the payload's description,
// the payload and its items, reached through the description.
class JsonListText : public PendingText<codec::JsonWriter> {
 public:
  JsonListText(const codec::RecordDesc& desc, const void* payload, const void* items);
  // The writer an item is written with, the list opened before the first.
  codec::JsonWriter& item();
  Result<void> finish(Writer& out);

 private:
  const codec::RecordDesc& desc_;
  const void* payload_;
  std::size_t at_ = 0;
};

class YamlListText : public PendingText<codec::YamlEmitter> {
 public:
  YamlListText(const codec::RecordDesc& desc, const void* payload, const void* items);
  codec::YamlEmitter& item();
  Result<void> finish(Writer& out);

 private:
  // One mapping on the way to the items: its record and the field taken.
  struct Level {
    const codec::RecordDesc* desc;
    const void* obj;
    std::size_t at;
  };
  // Finds `items` among the fields of `obj`, or of the records embedded in
  // it (written as mappings of their own), and notes the way there.
  bool reach(const codec::RecordDesc& d, const void* obj, const void* items);

  std::vector<Level> levels_;
};

}  // namespace detail

namespace detail {

// An item written into the open list or sequence of either document.
template <class Item>
void writeItem(codec::JsonWriter& w, const Item& item) {
  codec::writeJsonValue(w, item);
}
template <class Item>
void writeItem(codec::YamlEmitter& e, const Item& item) {
  codec::writeYamlValue(e, item);
}

}  // namespace detail

// The JSON (Text: detail::JsonListText) or YAML (detail::YamlListText) of a
// gathered list (a listPayload), encoded page by page into pending output.
// JSON: the list's other members as an empty list record has them, its
// items as they arrive. YAML: the mappings that lead to the items opened,
// each with the fields before the one that holds them, then the items as
// they arrive, then each mapping's fields after it.
template <class Payload, class Text>
class PendingList {
 public:
  PendingList() : text_(Payload::Desc(), &payload_, &(payload_.Record.*Payload::ItemsMember)) {}

  template <class Item>
  void add(const Item& item) {
    detail::writeItem(text_.item(), item);
    text_.added();
  }
  // The text so far moves to the pending output; the writer's buffer stays.
  void endPage() { text_.endPage(); }
  // The bytes of the document so far.
  std::size_t size() { return text_.size(); }
  // The rest of the document: without items the member as an unset list
  // (or, when `asList`, an empty one) is written.
  Result<void> finish(Writer& out, bool asList) {
    if (asList && !text_.opened()) (payload_.Record.*Payload::ItemsMember).emplace();
    return text_.finish(out);
  }

 private:
  Payload payload_{};
  Text text_;
};

template <class Payload>
using PendingJsonList = PendingList<Payload, detail::JsonListText>;
template <class Payload>
using PendingYamlList = PendingList<Payload, detail::YamlListText>;

}  // namespace ondrik::output
