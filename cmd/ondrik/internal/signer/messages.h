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

// An HTTP proxy the channel goes through: a TCP connection to `address`,
// on which a CONNECT request asks for a tunnel to `tunnelTo`; HTTP/2 to the
// signer then runs inside the tunnel.
struct HttpProxy {
  std::string address;        // the proxy's host:port ("[v6]:port")
  std::string tunnelTo;       // the signer's host:port, as CONNECT names it
  std::string authority;      // the calls' :authority, as a direct channel would send it
  std::string authorization;  // the Proxy-Authorization value ("Basic ..."), or empty
};

// Where a channel goes: straight to `target`, or through `proxy` alone. The
// tool makes that choice; the library never looks for a proxy itself.
struct DialTarget {
  std::string target;  // the signer as gRPC takes it (host:port)
  std::optional<HttpProxy> proxy;
};

// What the library hands out. `version` changes with any change of this
// header, so that a library from another build is refused (the entry's own
// two members keep their places, so any version can be read).
struct LibraryEntry {
  int version;
  // A client over plaintext HTTP/2; it connects on the first call. Null
  // with `error` set when the target is unusable.
  std::unique_ptr<Connection> (*dial)(const DialTarget& to, std::string& error);
};

inline constexpr int kLibraryVersion = 3;
inline constexpr const char* kLibraryEntrySymbol = "ondrik_signer_library";
inline constexpr const char* kLibraryFileName = "libondrik-signer.so";

}  // namespace ondrik::signer

// Exported by the library under kLibraryEntrySymbol.
extern "C" const ondrik::signer::LibraryEntry* ondrik_signer_library();
