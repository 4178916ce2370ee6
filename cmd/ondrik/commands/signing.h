// signing: opens and closes rotations of the signer service's per-scope
// signing keys, over gRPC rather than the REST API. The commands use no API
// client, server or bearer token; the endpoint comes from --signer-endpoint
// or KORVANE_SIGNER_ENDPOINT.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cmd/ondrik/internal/signer/signer.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// Makes the client for an endpoint, choosing its proxy from the run's
// environment, each call limited to `callTimeout`; the client closes its
// connection when it goes away.
using SignerDialFunc = std::function<Result<std::unique_ptr<signer::SignerServiceClient>>(
    const Context&, const std::string& endpoint, const EnvLookup& env, std::chrono::milliseconds callTimeout)>;

// The dialer both commands obtain their client through; it starts out as
// signer::dialSignerClient and may be replaced before a command runs.
SignerDialFunc& signerDialFunc();

inline constexpr std::string_view kSignerEndpointVar = "KORVANE_SIGNER_ENDPOINT";

// The flag's value when not empty (unchanged), else a non-empty
// KORVANE_SIGNER_ENDPOINT, else the input-validation error "signing:
// --signer-endpoint or KORVANE_SIGNER_ENDPOINT must be set". An endpoint
// with a user part is the input-validation error "signing: <where> must
// not carry a user part: <endpoint, its user part as ***>", <where> being
// --signer-endpoint or KORVANE_SIGNER_ENDPOINT.
[[nodiscard]] Result<std::string> resolveSignerEndpoint(const std::string& flag, const EnvLookup& env);

}  // namespace ondrik::commands
