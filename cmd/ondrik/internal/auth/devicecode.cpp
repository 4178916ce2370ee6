#include "cmd/ondrik/internal/auth/devicecode.h"

#include <string_view>

#include "cmd/ondrik/internal/output/reader.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::auth {

namespace {

// Any success is the token; any other answer is a refusal, acted on by its
// problem code whatever the status and the media type. The code is read
// from `code` only, never from an OAuth-style `error` member.
constexpr output::BodyReader kReadDeviceToken{
    "auth.Poll",
    {.emptyBody = output::EmptyBody::Error, .holds = "success body", .otherStatus = output::OtherStatus::Refusal}};

}  // namespace

std::chrono::system_clock::time_point RealClock::Now() const { return std::chrono::system_clock::now(); }

bool RealClock::Sleep(const Context& ctx, std::chrono::nanoseconds d) const { return ctx.sleepFor(d); }

std::string FlowError::Error() const {
  if (Code == "access_denied") return "device-code authorization was denied; run 'ondrik login' again";
  if (Code == "expired_token") return "device code expired; run 'ondrik login' again";
  if (Detail.empty()) return "device flow " + Code;
  return fmt::format("device flow {}: {}", Code, Detail);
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
    auto token = kReadDeviceToken.read<client::ServiceTokenResponse>("auth.Poll", *sent,
                                                                     output::Statuses::anySuccess(), textMaskOf(ctx));
    if (token.has_value()) return PollResult{(*token)->AccessToken, (*token)->TokenType, (*token)->ExpiresIn};
    // A read or parse failure ends the flow; a refusal is the problem itself.
    const auto* refusal = dynamic_cast<const output::APIError*>(token.error().node());
    if (refusal == nullptr) return fail(token.error());

    // Only the problem code decides; the status plays no part.
    const std::string& code = refusal->Code;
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
      return fail(Error(std::make_shared<FlowError>(code, refusal->Detail)));
    return failf("auth.Poll: unexpected device-token response (status={}, code={}): {}", refusal->Status, quote(code),
                 refusal->Detail);
  }
}

}  // namespace ondrik::auth
