// Hand-declared records and payloads shaped like the API's and the command
// families' ones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/codec/codec.h"

namespace ondrik::output::testing {

struct Reach {
  std::string HeartbeatInterval;
  static const codec::RecordDesc& Desc();
};

struct Rec {
  codec::Time CreatedAt;
  std::optional<std::string> Description;
  codec::Uuid Id;
  std::string Name;
  Reach Reachability;
  std::optional<std::vector<std::string>> Tags;
  static const codec::RecordDesc& Desc();
};

struct RecList {
  std::optional<std::vector<Rec>> Items;
  std::optional<std::string> NextCursor;
  static const codec::RecordDesc& Desc();
};

// Embeds the record and adds one keyed field, like the rotation payloads.
struct recPayload final : TableRenderer {
  Rec Rec_;
  std::string NodeID;
  static const codec::RecordDesc& Desc();
  std::vector<std::string> Headers() const override;
  std::vector<Row> Rows() const override;
};

// A record that offers no table.
struct plainRecord {
  std::string Name;
  static const codec::RecordDesc& Desc();
};

// A payload with its own JSON form (compact, re-indented by the writer).
struct ownFormPayload final : TableRenderer {
  std::string Secret;
  static const codec::RecordDesc& Desc();
  Result<std::string> MarshalJSON() const;
  std::vector<std::string> Headers() const override { return {"SECRET"}; }
  std::vector<Row> Rows() const override { return {{"***"}}; }
};

// A payload that is a table alone, its JSON and YAML the record of its
// headers and rows.
struct tableOnly final : TableRenderer {
  std::vector<std::string> Headers_;
  std::vector<Row> Rows_;
  static const codec::RecordDesc& Desc();
  std::vector<std::string> Headers() const override { return Headers_; }
  std::vector<Row> Rows() const override { return Rows_; }
};

Rec sampleRec();

}  // namespace ondrik::output::testing
