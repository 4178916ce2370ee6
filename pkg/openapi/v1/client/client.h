// The API client of the korvane control plane: the generated records,
// builders, ClientInterface and Client, and NewClient.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::client {

// A client for `server` (never parsed here: a bad URL shows when a request
// is built). The options run in order; then "/" is appended unless the
// server ends in one, and a default HTTP client is set unless an option set
// a doer.
[[nodiscard]] Result<std::shared_ptr<Client>> NewClient(std::string server, std::vector<ClientOption> options);

template <typename... Opts>
  requires(std::convertible_to<Opts, ClientOption> && ...)
[[nodiscard]] Result<std::shared_ptr<Client>> NewClient(std::string server, Opts&&... options) {
  return NewClient(std::move(server), std::vector<ClientOption>{ClientOption(std::forward<Opts>(options))...});
}

}  // namespace ondrik::client
