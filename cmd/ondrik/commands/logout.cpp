// logout: revokes the active session on the server, then removes its profile
// from the configuration file. Only --profile and the file matter here; the
// run's resolved server and token are not used.
#include <string>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/frame/write.h"
#include "cmd/ondrik/commands/session.h"
#include "cmd/ondrik/internal/auth/token.h"
#include "cmd/ondrik/internal/httpclient/httpclient.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/client.gen.h"

namespace ondrik::commands {

namespace {

struct logoutSummary {
  std::string Profile;
  std::string Server;
  bool Revoked = true;
  static const codec::RecordDesc& Desc();
};

const codec::RecordDesc& logoutSummary::Desc() {
  using S = logoutSummary;
  return sessionSummaryDesc<S>("logoutSummary", payloadField<&S::Revoked>("revoked", "Revoked"));
}

constexpr BodyReader readLogoutBody{"logout"};

Result<void> emitLogoutResult(const VerbRun& r, const std::string& name, const std::string& server) {
  const Deps& deps = r.deps();
  if (deps.Output.Format() != output::FormatText) return r.render(logoutSummary{name, shownServer(r, server), true});
  return writeOut(deps, r.shown("Logged out. Cleared profile " + quote(name) + ".\n"));
}

Result<void> runLogout(const VerbRun& r) {
  const Deps& deps = r.deps();
  auto path = profile::DefaultPath(deps.Env);
  if (!path.has_value()) return fail(wrap(path.error(), "logout: resolve config path"));
  auto loaded = profile::Load(r.ctx(), *path);
  if (!loaded.has_value()) {
    if (is(loaded.error(), profile::ErrNotExist)) {
      r.notice("No active session; nothing to do.");
      return ok();
    }
    return fail(loaded.error());
  }
  profile::File file = std::move(*loaded);

  const std::string name = deps.ProfileName.empty() ? file.Default : deps.ProfileName;
  const auto it = file.Profiles.find(name);
  if (it == file.Profiles.end() || it->second.Token.empty()) {
    r.notice(name.empty() ? std::string("No active session; nothing to do.")
                          : "No active session for profile " + quote(name) + "; nothing to do.");
    return ok();
  }
  const profile::Profile entry = it->second;
  r.holdsSecret(entry.Token);
  r.holdsUrl(entry.Server);

  // The decoder's reason is left out: it may quote part of the token.
  auto id = auth::SessionTokenID(entry.Token);
  if (!id.has_value())
    return fail(NewInputValidationError("logout: stored token for profile {} is not a recognizable session token",
                                        quote(name)));

  // The stored profile's server and token, not the run's.
  auto built = httpclient::NewClient(entry.Server, entry.Token, httpclient::Options{});
  if (!built.has_value()) return fail(wrap(built.error(), "logout: build client"));
  // 401 (the token no longer authenticates) and 404 (the server does not know
  // the session) mean the session is over as well; anything else is the
  // server's problem document and leaves the file alone.
  TRY(Answer(r, r.call(Step::named("revoke session"), (*built)->DeleteAuthTokenByID(r.ctx(), *id)))
          .discard(readLogoutBody, {204, 401, 404}));

  // The file is read again under the lock: a run that saved meanwhile keeps
  // its profiles, and a profile signed in again since is left alone.
  auto lock = profile::Lock(r.ctx(), *path);
  if (!lock.has_value()) return fail(wrap(lock.error(), "logout: save profile"));
  auto current = profile::Load(r.ctx(), *path);
  if (!current.has_value()) {
    if (is(current.error(), profile::ErrNotExist)) return emitLogoutResult(r, name, entry.Server);
    return fail(current.error());
  }
  file = std::move(*current);
  if (const auto now = file.Profiles.find(name); now != file.Profiles.end() && now->second.Token == entry.Token) {
    file.Profiles.erase(now);
    if (file.Default == name) file.Default.clear();
  }
  if (auto saved = profile::Save(r.ctx(), *path, file); !saved.has_value())
    return fail(wrap(saved.error(), "logout: save profile"));
  return emitLogoutResult(r, name, entry.Server);
}

}  // namespace

std::unique_ptr<cli::Command> NewLogoutCmd() {
  auto cmd = newVerb({.use = "logout", .help = "End the active session locally and revoke it server-side"});
  cmd->longHelp =
      "End the active session: revoke its bearer on the server and remove\n"
      "the stored credential from the ondrik config file.\n\n"
      "logout is the counterpart to login. It acts only on the currently\n"
      "active session \u2014 the profile selected by --profile, or the file-level\n"
      "default \u2014 not on every stored profile. The session token is revoked\n"
      "server-side (so it stops authenticating) before the local credential\n"
      "is cleared.\n\n"
      "When no active session exists the command is a no-op: it prints a short\n"
      "note and exits 0.";
  return runs(std::move(cmd), [](VerbRun& r) { return runLogout(r); });
}

}  // namespace ondrik::commands
