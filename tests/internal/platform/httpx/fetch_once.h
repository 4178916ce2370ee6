// One GET through a fresh client with the default transport, as a command
// would send it, for the tests that aim a client at a misbehaving server.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "internal/platform/httpx/transport.h"
#include "tests/testkit/process_env.h"

namespace ondrik::httpx::testing {

inline Result<Response> fetchOnce(const std::string& url, TransportSettings s = {}) {
  using namespace std::chrono_literals;
  testkit::WithTransportEnv none;
  auto client = NewClient({5s, newDefaultTransport(std::move(s))});
  Request r;
  r.method = "GET";
  r.url = url;
  return client->Do(r);
}

}  // namespace ondrik::httpx::testing
