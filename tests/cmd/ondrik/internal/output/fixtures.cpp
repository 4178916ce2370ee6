/*
 * Builds the records and payloads that the rendering tests print. Each Desc() keeps a static field
 * table and a static record descriptor made from it, and returns a reference to that descriptor,
 * so repeated calls share one object. The payload classes add table methods or a JSON form of
 * their own beside the descriptor, which lets a test compare the outputs for the same data.
 */
#include "tests/cmd/ondrik/internal/output/fixtures.h"

namespace ondrik::output::testing {

using codec::Presence;

const codec::RecordDesc& Reach::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Reach::HeartbeatInterval>("heartbeat_interval", "HeartbeatInterval", Presence::Required),
  };
  // Both statics are set up on the first call, and the language makes that happen once even with
  // concurrent callers. kFields has to come first because the descriptor is made from it.
  static const codec::RecordDesc kDesc = codec::record<Reach>("Reach", kFields);
  return kDesc;
}

const codec::RecordDesc& Rec::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Rec::CreatedAt>("created_at", "CreatedAt", Presence::Required),
      codec::field<&Rec::Description>("description", "Description", Presence::Optional),
      codec::field<&Rec::Id>("id", "Id", Presence::Required),
      codec::field<&Rec::Name>("name", "Name", Presence::Required),
      codec::field<&Rec::Reachability>("reachability", "Reachability", Presence::Required),
      codec::field<&Rec::Tags>("tags", "Tags", Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<Rec>("Rec", kFields);
  return kDesc;
}

const codec::RecordDesc& RecList::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&RecList::Items>("items", "Items", Presence::Required),
      codec::field<&RecList::NextCursor>("next_cursor", "NextCursor", Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<RecList>("RecList", kFields);
  return kDesc;
}

// The embedded record has an empty JSON key: its members appear in JSON beside node_id, while YAML
// nests them under "rec". The explicit YAML key keeps the underscore in node_id, where Rec's
// fields without one come out as "createdat" or "heartbeatinterval".
const codec::RecordDesc& recPayload::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&recPayload::Rec_>("", "Rec", Presence::Required).embedded(),
      codec::field<&recPayload::NodeID>("node_id", "NodeID", Presence::Required).yamlKey("node_id"),
  };
  static const codec::RecordDesc kDesc = codec::record<recPayload>("recPayload", kFields);
  return kDesc;
}

std::vector<std::string> recPayload::Headers() const { return {"ID", "NAME", "CREATED_AT"}; }

// Gives one row with its cells in the order of Headers(). Rebuilding the time from seconds and
// nanoseconds drops its offset, so 13:41:52.5+02:00 shows in the table as 11:41:52.5Z, while JSON
// and YAML keep the offset.
std::vector<Row> recPayload::Rows() const {
  return {{Rec_.Id.str(), Rec_.Name, codec::Time(Rec_.CreatedAt.unixSeconds(), Rec_.CreatedAt.nanos()).str()}};
}

const codec::RecordDesc& plainRecord::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&plainRecord::Name>("name", "Name", Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<plainRecord>("plainRecord", kFields);
  return kDesc;
}

const codec::RecordDesc& ownFormPayload::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&ownFormPayload::Secret>("secret", "Secret", Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<ownFormPayload>("ownFormPayload", kFields);
  return kDesc;
}

// The text is fixed and does not read Secret. Its raw <, & and > and its lack of spacing give the
// JSON writer something to escape and indent.
Result<std::string> ownFormPayload::MarshalJSON() const {
  return std::string(R"({"b":[1,{"c":"<&>"}],"secret":"***"})");
}

const codec::RecordDesc& tableOnly::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&tableOnly::Headers_>("headers", "Headers", Presence::Required).yamlKey("headers"),
      codec::field<&tableOnly::Rows_>("rows", "Rows", Presence::Required).yamlKey("rows"),
  };
  static const codec::RecordDesc kDesc = codec::record<tableOnly>("tableOnly", kFields);
  return kDesc;
}

// Description and Tags stay unset, so JSON leaves them out and YAML prints null. The id is parsed
// from upper case and printed in lower case.
Rec sampleRec() {
  Rec r;
  r.CreatedAt = codec::Time::parse("2026-06-19T13:41:52.5+02:00").value();
  r.Id = codec::Uuid::parse("0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B").value();
  r.Name = "a<b & no";
  r.Reachability.HeartbeatInterval = "30s";
  return r;
}

}  // namespace ondrik::output::testing
