// The polling half of the device-code sign-in (RFC 8628 as the control plane
// speaks it): ask the device-token endpoint until the user approves in a
// browser, refuses, the code expires or the run is cancelled. It sends
// requests only; it stores and prints nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::client {
class ClientInterface;
}

namespace ondrik::auth {

// Dates and paces the flow; tests pass their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  // Waits for `d`, or less when `ctx` is cancelled first: an interrupt must
  // not be left unanswered for a whole polling interval. False when the wait
  // was cut short.
  virtual bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const = 0;
};

// The system clock.
class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() const override;
  bool Sleep(const Context& ctx, std::chrono::nanoseconds d) const override;
};

// Used when the server gives no usable interval.
inline constexpr std::chrono::nanoseconds kDefaultPollInterval = std::chrono::seconds(5);
// What a "slow_down" answer adds to the interval, for every later pause.
inline constexpr std::chrono::nanoseconds kSlowDownStep = std::chrono::seconds(5);

struct PollOptions {
  std::string DeviceCode;             // must not be empty
  std::chrono::nanoseconds Interval{};  // zero or negative: kDefaultPollInterval
  // The moment from which the code is no longer worth polling; absent means
  // no expiry.
  std::optional<std::chrono::system_clock::time_point> Expiry;
  std::shared_ptr<const ::ondrik::auth::Clock> Clock;  // null: RealClock
};

struct PollResult {
  std::string AccessToken;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;  // seconds, as the server sent it
};

// A refusal that ends the flow ("access_denied", "expired_token",
// "invalid_grant"). Found in a chain with as<auth::FlowError>(err).
class FlowError final : public ErrorNode {
 public:
  FlowError(std::string code, std::string detail) : Code(std::move(code)), Detail(std::move(detail)) {}
  std::string Error() const;
  std::string text() const override { return Error(); }

  std::string Code;
  std::string Detail;
};

inline constexpr Sentinel ErrSessionExpired{
    [] { return newError("device-code session expired before approval; restart with `ondrik login`"); }};

// Polls until a token, a refusal, an unexpected answer, a failure, expiry or
// cancellation. The first request goes out at once.
Result<PollResult> Poll(const Context& ctx, client::ClientInterface* client, const PollOptions& opts);

// Fails with the context's error when `ctx` is done before or after the
// pause.
Result<void> sleepRespectingCtx(const Context& ctx, const Clock& clock, std::chrono::nanoseconds d);

}  // namespace ondrik::auth
