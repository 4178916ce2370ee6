// API clients for the commands: with the bearer token on every request, or
// without any credential (sign-in), over a freshly tuned HTTP client.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/platform/core/errors.h"
#include "pkg/openapi/v1/client/client.h"

namespace ondrik::httpclient {

struct Options {
  // Overall limit of one request; zero means the HTTP client's 30 seconds.
  std::chrono::nanoseconds Timeout{0};
};

inline constexpr Sentinel ErrEmptyServer{[] { return newError("server URL is required"); }};
inline constexpr Sentinel ErrEmptyToken{[] { return newError("bearer token is required"); }};

// Every client sends "User-Agent: ondrik/<version>" (the version --version
// prints) on every request.

// Sends "Authorization: Bearer <token>" (white space around the token
// removed) on every request. Fails with ErrEmptyServer, then ErrEmptyToken,
// then on a token longer than profile::kMaxTokenBytes.
[[nodiscard]] Result<std::shared_ptr<client::ClientInterface>> NewClient(const std::string& server,
                                                                         const std::string& token,
                                                                         const Options& opts);

// Sends no Authorization header, not even the server URL's user part.
// Fails with ErrEmptyServer.
[[nodiscard]] Result<std::shared_ptr<client::ClientInterface>> NewUnauthenticatedClient(const std::string& server,
                                                                                        const Options& opts);

// Sets the Authorization header to "Bearer <token>", replacing any value, and
// records the token in the run's SentSecrets when the context carries them.
client::RequestEditorFn bearerEditor(std::string token);

}  // namespace ondrik::httpclient
