// The signer service as the signing commands see it: the two rotation
// calls with plain messages, errors that carry the call's gRPC status, and
// the dialer that loads the signing client library on first use.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/internal/signer/messages.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/transport.h"

namespace ondrik::signer {

// gRPC's code numbers that the tool names.
inline constexpr int kCodeCanceled = 1;
inline constexpr int kCodeInvalidArgument = 3;
inline constexpr int kCodeDeadlineExceeded = 4;

// How long one call may take before it fails with DeadlineExceeded: the
// HTTP client's overall limit of one request.
inline constexpr std::chrono::milliseconds kCallTimeout = httpx::kDefaultTimeout;

// A failed call: "rpc error: code = PermissionDenied desc = <message>".
// Its status stays readable through the error chain
// (as<signer::RpcError>(err)); a call ended by the run's cancellation also
// matches ErrCanceled.
class RpcError final : public ErrorNode {
 public:
  RpcError(int code, std::string message, bool byContext)
      : code_(code), message_(std::move(message)), byContext_(byContext) {}
  std::string text() const override;
  bool matches(const ErrorNode* target) const override;
  // The call's gRPC status code and message.
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int code_;
  std::string message_;
  bool byContext_;
};

// gRPC's name of a status code ("InvalidArgument"), or "Code(17)".
std::string codeName(int code);

class SignerServiceClient {
 public:
  virtual ~SignerServiceClient() = default;  // closes the connection
  // Each call carries `ctx`: its cancellation ends the call at once.
  [[nodiscard]] virtual Result<OpenRotationResponse> OpenRotation(const Context& ctx,
                                                                  const OpenRotationRequest& req) = 0;
  [[nodiscard]] virtual Result<CloseRotationResponse> CloseRotation(const Context& ctx,
                                                                    const CloseRotationRequest& req) = 0;
};

// A client for `endpoint` (host:port) over plaintext HTTP/2; it connects on
// its first call, and each call fails with "rpc error: code =
// DeadlineExceeded desc = context deadline exceeded" once it has taken
// `callTimeout` (the commands give kCallTimeout). It goes through the proxy that `env` names for an https://
// URL to the endpoint's host (dialTargetFor), or direct. Fails when the
// signing client library cannot be loaded ("load signer client: ..."), the
// target is unusable or the proxy is one gRPC cannot tunnel through.
[[nodiscard]] Result<std::unique_ptr<SignerServiceClient>> dialSignerClient(const Context& ctx,
                                                                            const std::string& endpoint,
                                                                            const EnvLookup& env,
                                                                            std::chrono::milliseconds callTimeout);

// Where the channel to `endpoint` goes. The proxy is the one the REST
// transport would take for https://<host>:<port> of the endpoint
// (HTTPS_PROXY, else https_proxy; not for a host NO_PROXY or no_proxy
// exempts, nor for localhost or a loopback address; never HTTP_PROXY,
// http_proxy or gRPC's own grpc_proxy). It is reached with CONNECT, so it
// must be an http:// one (a proxy given without a scheme is taken as one);
// without a port it is at 1080, as libcurl has it, and credentials in its
// URL go percent-decoded into Basic proxy authorization. An endpoint given
// as a gRPC URI of another scheme than dns: (unix:, ipv4:, ...) names
// addresses rather than a host and goes direct. An error shows the proxy's
// URL with its password masked, quoted as `mask` shows it.
[[nodiscard]] Result<DialTarget> dialTargetFor(const std::string& endpoint, const EnvLookup& env,
                                               const TextMask* mask);

// A gRPC target has no user part: what DNS would be asked for (the target,
// or the host and the DNS server of a dns: URI) is a name without one. The
// endpoint with each such user part shown as "***" ("***@127.0.0.1:5"), or
// nothing when it holds none.
std::optional<std::string> userPartMasked(const std::string& endpoint);

// Where the library is looked for, in order: next to the running executable
// (the build tree's layout), in ../lib/ondrik from it (the installed
// layout), then (in builds that allow it) the build tree it was built in.
std::vector<std::string> libraryCandidates();

// Why the library at `path` must not be loaded (a file or directory that is
// writable by group or others, or owned by a user other than root and the
// running one), or nothing when it may be. Through a symbolic link the
// directory of its target is judged too, link by link.
std::optional<std::string> unsafeLibraryReason(const std::string& path);

}  // namespace ondrik::signer
