// login: the device-code sign-in. It asks the control plane for a device
// code, shows where to approve it, polls until approval and stores the token
// as a named profile.
#include <chrono>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/frame/write.h"
#include "cmd/ondrik/commands/session.h"
#include "cmd/ondrik/internal/auth/devicecode.h"
#include "cmd/ondrik/internal/httpclient/httpclient.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/client.gen.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::commands {

namespace {

constexpr const char* kDefaultProfileName = "default";

// The token itself is never part of it.
struct loginSummary {
  std::string Profile;
  std::string Server;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;
  bool HasToken = false;
  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& loginSummary::Desc() {
  using S = loginSummary;
  return sessionSummaryDesc<S>("loginSummary", payloadField<&S::TokenType>("token_type", "TokenType"),
                               payloadField<&S::ExpiresIn>("expires_in", "ExpiresIn"),
                               payloadField<&S::HasToken>("has_token", "HasToken"));
}

// Seconds from the server as a duration; a value too large for the clock is
// held at the largest one instead of overflowing.
std::chrono::nanoseconds secondsToDuration(std::int64_t s) {
  constexpr std::int64_t kMax = std::numeric_limits<std::chrono::nanoseconds::rep>::max() / 1000000000;
  if (s > kMax) return std::chrono::nanoseconds::max();
  if (s < -kMax) return std::chrono::nanoseconds::min();
  return std::chrono::seconds(s);
}

std::chrono::system_clock::time_point addSaturating(std::chrono::system_clock::time_point t,
                                                    std::chrono::nanoseconds d) {
  using tp = std::chrono::system_clock::time_point;
  const auto dd = std::chrono::duration_cast<tp::duration>(d);
  const auto rep = t.time_since_epoch().count();
  const auto add = dd.count();
  if (add > 0 && rep > std::numeric_limits<tp::rep>::max() - add) return tp::max();
  if (add < 0 && rep < std::numeric_limits<tp::rep>::min() - add) return tp::min();
  return t + dd;
}

// The device-code answer: a parse failure names the document, which the
// other answers of the flow do not.
constexpr BodyReader readDeviceCodeBody{"login", {.emptyBody = EmptyBody::Error, .holds = "device-code response"}};

// The verb's first exchange, sent without a token by a client of its own.
const Exchange kDeviceCode{.step = Step::named("post device-code"), .reader = readDeviceCodeBody};

Result<client::DeviceCodeResponse> requestDeviceCode(const VerbRun& r, client::ClientInterface& api,
                                                     const client::DeviceCodeRequest& req) {
  // A status other than 200 comes back as the decoded problem document.
  TRY_ASSIGN(dc, Answer(r, r.call(kDeviceCode.step, api.PostAuthDeviceCode(r.ctx(), req)), kDeviceCode)
                     .record<client::DeviceCodeResponse>());
  if (dc.DeviceCode.empty()) return failf("login: device-code response missing device_code");
  return dc;
}

// A verification URI as the user is to open it: a reference relative to the
// server ("/device") is resolved against the server URL's scheme, host and
// path, never its user part (a line meant for a browser carries no
// password); an absolute URL, an unparsable text or an unusable server URL
// leave it as it is.
std::string resolveVerificationURL(const std::string& serverURL, const std::string& uri) {
  if (uri.empty()) return uri;
  auto ref = httpx::url::parse(uri, nullptr);
  if (!ref.has_value()) return uri;
  if (!ref->scheme.empty() && !ref->host.empty()) return uri;
  auto base = httpx::url::parse(serverURL, nullptr);
  if (!base.has_value() || base->scheme.empty() || base->host.empty()) return uri;
  base->user.reset();
  return base->resolveReference(*ref).str();
}

// The prompt's texts come from the server: each is masked whole (it may
// hold the run's URL credentials, as an absolute or scheme-relative URI), a
// URI's user part shown as every URL's is, then escaped.
std::string verificationPrompt(const VerbRun& r, const std::string& server, const client::DeviceCodeResponse& dc) {
  auto shown = [&r](std::string_view text) { return escapeControls(r.shown(text)); };
  auto shownUrl = [&](const std::string& uri) {
    return escapeControls(shownServer(r, resolveVerificationURL(server, uri)));
  };
  if (!dc.VerificationUriComplete.empty())
    return fmt::format("To complete sign-in, visit:\n  {}\n\n", shownUrl(dc.VerificationUriComplete));
  return fmt::format("To complete sign-in, visit:\n  {}\n\nAnd enter code:\n  {}\n\n", shownUrl(dc.VerificationUri),
                     shown(dc.UserCode));
}

Result<void> persistProfile(const Context& ctx, const Deps& deps, const std::string& name,
                            const std::string& server, const std::string& token) {
  auto path = profile::DefaultPath(deps.Env);
  if (!path.has_value()) return fail(wrap(path.error(), "login: resolve config path"));
  auto lock = profile::Lock(ctx, *path);
  if (!lock.has_value()) return fail(wrap(lock.error(), "login: save profile"));
  profile::File file;
  if (auto loaded = profile::Load(ctx, *path); loaded.has_value()) {
    file = std::move(*loaded);
  } else if (!is(loaded.error(), profile::ErrNotExist)) {
    return fail(loaded.error());
  }
  file.Profiles[name] = profile::Profile{name, server, token};
  if (file.Default.empty()) file.Default = name;
  if (auto saved = profile::Save(ctx, *path, file); !saved.has_value())
    return fail(wrap(saved.error(), "login: save profile"));
  return ok();
}

struct loginFlags {
  cli::StringFlag domainID;
  cli::StringFlag bindingID;
  cli::StringFlag profileName;
};

Result<void> runLogin(const VerbRun& r, const loginFlags& flags, const std::shared_ptr<const Clock>& clock) {
  const Deps& deps = r.deps();
  client::DeviceCodeRequest req{};
  const codec::Uuid domainID = r.uuid(flags.domainID);
  const codec::Uuid bindingID = r.uuid(flags.bindingID);
  req.DomainId = domainID;
  req.IdpBindingId = bindingID;

  // Signing in needs a server, not a token: the client is unauthenticated.
  const std::string server = deps.Profile.Server;
  if (server.empty()) return fail(profile::ErrNoServer);
  auto built = httpclient::NewUnauthenticatedClient(server, httpclient::Options{});
  if (!built.has_value()) return fail(wrap(built.error(), "login: build client"));
  client::ClientInterface& api = **built;

  const Context ctx = r.ctx();
  TRY_ASSIGN(dc, requestDeviceCode(r, api, req));

  // A prompt the stream lost does not stop the sign-in: the run's last
  // flush reports the lost output once the profile is saved.
  (void)writeOut(deps, verificationPrompt(r, server, dc));

  auth::PollOptions po;
  po.DeviceCode = dc.DeviceCode;
  po.Interval = secondsToDuration(dc.Interval);
  // Dated after the prompt: a code without a lifetime has expired by then.
  po.Expiry = addSaturating(clock->Now(), secondsToDuration(dc.ExpiresIn));
  po.Clock = clock;
  // The poll's decoding recorded the token with the run's secrets.
  TRY_ASSIGN(tok, auth::Poll(ctx, &api, po));

  const std::string name = flags.profileName->empty() ? kDefaultProfileName : *flags.profileName;
  TRY(persistProfile(ctx, deps, name, server, tok.AccessToken));

  TRY(writeOut(deps, r.shown("Logged in. Saved profile " + quote(name) + ".\n")));
  if (deps.Output.Format() != output::FormatText) {
    // The profile is saved by now: a failed rendering does not undo the login.
    (void)r.render(loginSummary{name, shownServer(r, server), tok.TokenType, tok.ExpiresIn, !tok.AccessToken.empty()});
  }
  return ok();
}

}  // namespace

std::shared_ptr<const Clock> RealClock() { return std::make_shared<auth::RealClock>(); }

Seam<std::shared_ptr<const Clock>>& loginClockSeam() {
  static Seam<std::shared_ptr<const Clock>> seam;
  return seam;
}

std::unique_ptr<cli::Command> NewLoginCmdWithClock(std::shared_ptr<const Clock> clock) {
  if (!clock) clock = RealClock();
  auto cmd = newVerb(
      {.use = "login", .help = "Authenticate via the RFC 8628 device-code flow", .exchange = kDeviceCode});
  cmd->longHelp =
      "Authenticate against a korvane server using the device-code flow.\n\n"
      "The CLI requests a device code, prints the verification URL and user\n"
      "code, and polls until you complete approval in a browser. On success\n"
      "the bearer token is persisted to the ondrik config file with mode\n"
      "0600.";
  const loginFlags flags{
      addRequiredString(*cmd, "domain-id", "domain UUID for device-code authentication", Kind::Uuid),
      addRequiredString(*cmd, "idp-binding-id", "IdP binding UUID within the domain", Kind::Uuid),
      cmd->flags().addString("profile-name", "", "name to save the resolved profile under (defaults to \"default\")"),
  };
  return runs(std::move(cmd), [clock, flags](VerbRun& r) { return runLogin(r, flags, clock); });
}

}  // namespace ondrik::commands
