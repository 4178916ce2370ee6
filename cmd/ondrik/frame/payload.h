// Payloads and the cell formats of text tables.
//
// A payload's only content is one API record, embedded: its JSON is exactly
// the record's object, its YAML the record nested under the lower-cased type
// name. A family describes its table once and gets both shapes; its Row is
// the family's row builder itself, or a static function of the table:
//
//   output::Row domainRow(const client::DomainResponse& d) { ... }   // the one row of a Domain
//   struct domainTable {
//     static std::vector<std::string> Headers() { return {"ID", "SLUG", "DISPLAY_NAME", "CREATED_AT"}; }
//     static constexpr auto Row = domainRow;
//   };
//   using domainPayload = recordPayload<client::DomainResponse, domainTable>;
//   using domainListPayload = listPayload<client::DomainList, domainTable>;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/codec/codec.h"

namespace ondrik::commands {

// ---------------------------------------------------------------------------
// Cells.

inline constexpr std::string_view kAbsent = "-";

// The canonical lower-case hyphenated form.
std::string cellUuid(const codec::Uuid& id);
std::string cellUuid(const std::optional<codec::Uuid>& id, std::string_view absent = kAbsent);
// In UTC to the second: 2026-06-19T11:41:52Z; the zero time prints as
// 0001-01-01T00:00:00Z.
std::string cellTime(const codec::Time& t);
std::string cellTime(const std::optional<codec::Time>& t, std::string_view absent = kAbsent);
// Text as received; `absent` when unset.
std::string cellText(const std::optional<std::string>& s, std::string_view absent = kAbsent);
std::string cellInt(std::int64_t v);
std::string cellBool(bool v);
// A decoded JSON value in its default text form: a string bare, a number in
// its shortest %g form (1e+06, 123456), true or false, <nil> for null, a list
// as [a b] and an object as map[k1:v1 k2:v2] with its keys sorted.
std::string cellValue(const codec::JsonValue& v);
// An absent value prints as null does.
std::string cellValue(const std::optional<codec::JsonValue>& v);

// ---------------------------------------------------------------------------
// Payloads.

// A field of a payload or document of the command's own, always written,
// whose JSON and YAML keys are both `key`.
template <auto Member>
codec::FieldDesc payloadField(std::string_view key, std::string_view name) {
  return codec::field<Member>(key, name, codec::Presence::Required).yamlKey(key);
}

// The description of a payload or document of the command's own, from its
// fields, made on first use:
// payloadDesc<loginSummary>("loginSummary", payloadField<&loginSummary::Profile>("profile", "Profile"), ...).
template <class P, class... F>
const codec::RecordDesc& payloadDesc(std::string_view name, F... fields) {
  static const codec::FieldDesc kFields[] = {fields...};
  static const codec::RecordDesc kDesc = codec::record<P>(name, kFields);
  return kDesc;
}

// The description of a payload whose only content is its member `Record`,
// embedded: JSON sees the record's own object, YAML the record nested under
// the lower-cased name of its type.
template <class P>
const codec::RecordDesc& embeddedRecordDesc(const char* name) {
  static const codec::FieldDesc kFields[] = {
      codec::field<&P::Record>("", "Record", codec::Presence::Required).embedded(),
  };
  static const codec::RecordDesc kDesc = codec::record<P>(name, kFields);
  return kDesc;
}

// One record, one row.
template <class Rec, class Table>
struct recordPayload final : output::TableRenderer {
  using RecordType = Rec;
  Rec Record;

  recordPayload() = default;
  explicit recordPayload(Rec r) : Record(std::move(r)) {}

  std::vector<std::string> Headers() const override { return Table::Headers(); }
  std::vector<output::Row> Rows() const override { return {Table::Row(Record)}; }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<recordPayload>("recordPayload"); }
};

// One list record, one row per item in the order received. `Items` names
// the member that holds the items.
template <class List, class Table, auto Items = &List::Items>
struct listPayload final : output::TableRenderer {
  using RecordType = List;
  using TableType = Table;
  static constexpr auto ItemsMember = Items;
  List Record;

  listPayload() = default;
  explicit listPayload(List l) : Record(std::move(l)) {}

  std::vector<std::string> Headers() const override { return Table::Headers(); }
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    const auto& items = Record.*Items;
    if (!items.has_value()) return rows;
    rows.reserve(items->size());
    for (const auto& item : *items) rows.push_back(Table::Row(item));
    return rows;
  }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<listPayload>("listPayload"); }
};

}  // namespace ondrik::commands
