// Records declared by hand the way the generator declares them, for the
// codec tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/codec/codec.h"
#include "pkg/openapi/v1/client/union.h"

namespace ondrik::codec::testing {

struct IdentityKind : codec::StringEnum {
  using codec::StringEnum::StringEnum;
};

struct Reachability {
  std::string HeartbeatInterval{};
  std::string StaleAfter{};
  static const codec::RecordDesc& Desc();
};

struct Domain {
  codec::Time CreatedAt{};
  std::optional<std::string> Description{};
  codec::Uuid Id{};
  std::string Name{};
  Reachability Reachability_{};
  std::optional<std::int64_t> TtlSeconds{};
  static const codec::RecordDesc& Desc();
};

struct DomainList {
  std::optional<std::vector<Domain>> Items{};
  std::optional<std::string> NextCursor{};
  static const codec::RecordDesc& Desc();
};

// Every value word, with the presence the tables give them.
struct Everything {
  std::optional<codec::Bytes> Blob{};
  std::optional<codec::JsonObject> CaveatContext{};
  std::int32_t Count32{};
  double Double{};
  bool Enabled{};
  float Float{};
  std::int64_t Int{};
  IdentityKind Kind{};
  std::optional<std::map<std::string, std::string>> Labels{};
  std::optional<codec::Uuid> RelayNodeId{};
  std::optional<std::vector<std::string>> Tags{};
  codec::Nullable<std::string> ThreeState{};
  std::optional<codec::JsonValue> Value{};
  static const codec::RecordDesc& Desc();
};

struct EmptyRecord {
  static const codec::RecordDesc& Desc();
};

struct Parameter {
  std::optional<client::BlueprintParameter_Default> Default{};
  std::string Name{};
  static const codec::RecordDesc& Desc();
};

// An output payload: an embedded record plus keyed fields of its own.
struct RotationPayload {
  Domain Domain_{};
  std::string NodeID{};
  std::string Note{};
  static const codec::RecordDesc& Desc();
};

// A xorshift generator: the same sequence on every run, for generated cases.
class Xorshift {
 public:
  explicit Xorshift(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

}  // namespace ondrik::codec::testing
