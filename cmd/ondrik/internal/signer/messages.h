// The signer service's rotation messages as plain values, and the narrow
// interface between the tool and its signing client library.
//
// gRPC, protobuf and abseil are large and slow to load, and only the signing
// commands need them: they live in one shared library (grpc/), which the
// tool loads with dlopen the first time a signing command dials. This header
// is all that the two sides share; it uses the standard library alone, and
// both sides are built together by one compiler, so its types may cross.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ondrik::signer {

// A google.protobuf.Timestamp.
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};

struct OpenRotationRequest {
  std::string scope;
  std::string newKeyId;
};

struct OpenRotationResponse {
  std::string oldKeyId;
  std::string newKeyId;
  std::optional<Timestamp> openedAt;  // absent when the signer did not send it
  std::optional<Timestamp> closesAt;
};

struct CloseRotationRequest {
  std::string scope;
  std::string oldKeyId;
  std::string newKeyId;
};

// The signer answers a closed rotation with no fields.
struct CloseRotationResponse {};

// --- the library's side ------------------------------------------------------

// The gRPC status of a finished call; code 0 is success.
struct CallStatus {
  int code = 0;
  std::string message;
};

// How one call ends early: when one of `cancelFds` becomes readable (the
// call is cancelled, status Cancelled), or when `timeout` has passed since
// it started (status DeadlineExceeded).
struct CallLimits {
  std::span<const int> cancelFds;
  std::chrono::milliseconds timeout;
};

// One connection to the signer. Each call blocks until the signer answers,
// the call fails or one of its limits ends it, and returns its status; an
// answer that cannot be parsed fails the call (status Internal).
class Connection {
 public:
  virtual ~Connection() = default;  // closes the connection
  virtual CallStatus openRotation(const CallLimits& limits, const OpenRotationRequest& req,
                                  OpenRotationResponse& resp) = 0;
  virtual CallStatus closeRotation(const CallLimits& limits, const CloseRotationRequest& req,
                                   CloseRotationResponse& resp) = 0;
};

// What the library hands out. `version` changes with any change of this
// header, so that a library from another build is refused.
struct LibraryEntry {
  int version;
  // A client for `target` over plaintext HTTP/2; it connects on the first
  // call. Null with `error` set when the target is unusable.
  std::unique_ptr<Connection> (*dial)(const std::string& target, std::string& error);
};

inline constexpr int kLibraryVersion = 2;
inline constexpr const char* kLibraryEntrySymbol = "ondrik_signer_library";
inline constexpr const char* kLibraryFileName = "libondrik-signer.so";

}  // namespace ondrik::signer

// Exported by the library under kLibraryEntrySymbol.
extern "C" const ondrik::signer::LibraryEntry* ondrik_signer_library();
