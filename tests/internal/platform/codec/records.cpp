/*
 * Ties the members of the test records to their wire names. A Desc() builds a static descriptor on
 * its first call, from a table of members, keys and presence rules where the record has fields,
 * and returns the same one afterwards. The order of table rows is the order of keys in the output,
 * so moving a row changes the texts the tests expect. Domain nests Reachability, DomainList holds
 * Domains, and RotationPayload embeds a Domain.
 */
#include "tests/internal/platform/codec/records.h"

namespace ondrik::codec::testing {

const codec::RecordDesc& Reachability::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Reachability::HeartbeatInterval>("heartbeat_interval", "HeartbeatInterval",
                                                     codec::Presence::Required),
      codec::field<&Reachability::StaleAfter>("stale_after", "StaleAfter", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<Reachability>("DomainReachabilityPolicy", kFields);
  return kDesc;
}

// Required members are written even at their defaults, such as the time 0001-01-01T00:00:00Z; the
// two optional ones lose their key while unset.
const codec::RecordDesc& Domain::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Domain::CreatedAt>("created_at", "CreatedAt", codec::Presence::Required),
      codec::field<&Domain::Description>("description", "Description", codec::Presence::Optional),
      codec::field<&Domain::Id>("id", "Id", codec::Presence::Required),
      codec::field<&Domain::Name>("name", "Name", codec::Presence::Required),
      codec::field<&Domain::Reachability_>("reachability", "Reachability", codec::Presence::Required),
      codec::field<&Domain::TtlSeconds>("ttl_seconds", "TtlSeconds", codec::Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<Domain>("DomainResponse", kFields);
  return kDesc;
}

// Items is a std::optional under a Required rule: unset gives null, engaged but empty gives [],
// and the key is there either way.
const codec::RecordDesc& DomainList::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&DomainList::Items>("items", "Items", codec::Presence::Required),
      codec::field<&DomainList::NextCursor>("next_cursor", "NextCursor", codec::Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<DomainList>("DomainList", kFields);
  return kDesc;
}

// An unset blob, labels, relay_node_id or value is written as null, while an unset caveat_context,
// tags or three_state leaves no key. ThreeState can also be set to null, which does write the key.
const codec::RecordDesc& Everything::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Everything::Blob>("blob", "Blob", codec::Presence::Required),
      codec::field<&Everything::CaveatContext>("caveat_context", "CaveatContext", codec::Presence::Optional),
      codec::field<&Everything::Count32>("count32", "Count32", codec::Presence::Required),
      codec::field<&Everything::Double>("double", "Double", codec::Presence::Required),
      codec::field<&Everything::Enabled>("enabled", "Enabled", codec::Presence::Required),
      codec::field<&Everything::Float>("float", "Float", codec::Presence::Required),
      codec::field<&Everything::Int>("int", "Int", codec::Presence::Required),
      codec::field<&Everything::Kind>("kind", "Kind", codec::Presence::Required),
      codec::field<&Everything::Labels>("labels", "Labels", codec::Presence::Required),
      codec::field<&Everything::RelayNodeId>("relay_node_id", "RelayNodeId", codec::Presence::Nullable),
      codec::field<&Everything::Tags>("tags", "Tags", codec::Presence::Optional),
      codec::field<&Everything::ThreeState>("three_state", "ThreeState", codec::Presence::Optional),
      codec::field<&Everything::Value>("value", "Value", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<Everything>("Everything", kFields);
  return kDesc;
}

// Has no field table, so the record is written as {}.
const codec::RecordDesc& EmptyRecord::Desc() {
  static const codec::RecordDesc kDesc = codec::record<EmptyRecord>("EmptyRecord");
  return kDesc;
}

// An unset Default leaves its key out; a set one is written ahead of name, from the JSON text it
// holds.
const codec::RecordDesc& Parameter::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&Parameter::Default>("default", "Default", codec::Presence::Optional),
      codec::field<&Parameter::Name>("name", "Name", codec::Presence::Required),
  };
  static const codec::RecordDesc kDesc = codec::record<Parameter>("BlueprintParameter", kFields);
  return kDesc;
}

// The embedded row has an empty key: Domain's keys appear directly in the payload, ahead of
// node_id. Note is Required, but omitEmpty still drops its key while the string is empty.
const codec::RecordDesc& RotationPayload::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&RotationPayload::Domain_>("", "DomainResponse", codec::Presence::Required).embedded(),
      codec::field<&RotationPayload::NodeID>("node_id", "NodeID", codec::Presence::Required).yamlKey("node_id"),
      codec::field<&RotationPayload::Note>("note", "Note", codec::Presence::Required).omitEmpty(),
  };
  static const codec::RecordDesc kDesc = codec::record<RotationPayload>("RotationPayload", kFields);
  return kDesc;
}

}  // namespace ondrik::codec::testing
