#include "cmd/ondrik/internal/auth/devicecode.h"

#include <string_view>

#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::auth {

namespace {

// The two members of a refusal body the flow acts on. The code is read from
// `code` only, never from an OAuth-style `error` member.
struct problemCode {
  std::optional<std::string> Code;
  std::optional<std::string> Detail;
  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& problemCode::Desc() {
  static const codec::FieldDesc kFields[] = {
      codec::field<&problemCode::Code>("code", "Code", codec::Presence::Optional),
      codec::field<&problemCode::Detail>("detail", "Detail", codec::Presence::Optional),
  };
  static const codec::RecordDesc kDesc = codec::record<problemCode>("problemCode", kFields);
  return kDesc;
}

}  // namespace

std::chrono::system_clock::time_point RealClock::Now() const { return std::chrono::system_clock::now(); }

bool RealClock::Sleep(const Context& ctx, std::chrono::nanoseconds d) const { return ctx.sleepFor(d); }

std::string FlowError::Error() const {
  if (Code == "access_denied") return "device-code authorization was denied; run 'ondrik login' again";
  if (Code == "expired_token") return "device code expired; run 'ondrik login' again";
  if (Detail.empty()) return "device flow " + Code;
  return fmt::format("device flow {}: {}", Code, Detail);
}

std::pair<std::string, std::string> decodeProblemCode(std::string_view body) {
  problemCode p;
  if (!codec::decodeJson(body, p).has_value()) return {};
  return {p.Code.value_or(""), p.Detail.value_or("")};
}

Result<void> sleepRespectingCtx(const Context& ctx, const Clock& clock, std::chrono::nanoseconds d) {
  if (ctx.cancelled()) return fail(ctx.err());
  clock.Sleep(ctx, d);
  if (ctx.cancelled()) return fail(ctx.err());
  return ok();
}

Result<PollResult> Poll(const Context& ctx, client::ClientInterface* client, const PollOptions& opts) {
  if (client == nullptr) return failf("auth.Poll: nil client");
  if (opts.DeviceCode.empty()) return failf("auth.Poll: empty device code");
  static const RealClock kRealClock;
  const Clock& clock = opts.Clock ? *opts.Clock : kRealClock;
  std::chrono::nanoseconds interval = opts.Interval > std::chrono::nanoseconds::zero() ? opts.Interval
                                                                                      : kDefaultPollInterval;
  client::DeviceTokenRequest req{};
  req.DeviceCode = opts.DeviceCode;

  for (;;) {
    if (ctx.cancelled()) return fail(ctx.err());
    // Checked before the request, so a code that has already expired costs no
    // round trip.
    if (opts.Expiry && !(clock.Now() < *opts.Expiry)) return fail(ErrSessionExpired);

    auto sent = client->PostAuthDeviceToken(ctx, req);
    if (!sent.has_value()) return fail(wrap(sent.error(), "auth.Poll: post device-token"));
    const httpx::Response& resp = *sent;
    TRY(output::checkBodyRead("auth.Poll", resp));
    const std::string_view body = std::string_view(resp.body).substr(0, output::kBodyLimit);

    if (resp.status >= 200 && resp.status <= 299) {
      client::ServiceTokenResponse tok{};
      if (auto r = codec::decodeJson(body, tok); !r.has_value())
        return fail(wrap(r.error(), "auth.Poll: parse success body"));
      return PollResult{tok.AccessToken, tok.TokenType, tok.ExpiresIn};
    }

    // Only the problem code decides; the status plays no part.
    auto [code, detail] = decodeProblemCode(body);
    if (code == "slow_down") {
      // Saturates: an interval near the largest duration must not wrap to a negative one.
      interval = interval > std::chrono::nanoseconds::max() - kSlowDownStep ? std::chrono::nanoseconds::max()
                                                                            : interval + kSlowDownStep;
      TRY(sleepRespectingCtx(ctx, clock, interval));
      continue;
    }
    if (code == "authorization_pending") {
      TRY(sleepRespectingCtx(ctx, clock, interval));
      continue;
    }
    if (code == "access_denied" || code == "expired_token" || code == "invalid_grant")
      return fail(Error(std::make_shared<FlowError>(std::move(code), std::move(detail))));
    return failf("auth.Poll: unexpected device-token response (status={}, code={}): {}", resp.status, quote(code),
                 detail);
  }
}

}  // namespace ondrik::auth
