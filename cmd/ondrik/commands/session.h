// The commands that manage the tool's own session and diagnostics: login,
// logout, whoami and the support bundle.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/frame/verb.h"
#include "cmd/ondrik/commands/seam.h"
#include "cmd/ondrik/commands/support.h"
#include "cmd/ondrik/internal/auth/devicecode.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/httpx/url.h"

namespace ondrik::commands {

// login's and logout's summaries in json and yaml: the profile's name and its
// server (as shownServer gives it), then the command's own fields.
template <class S, class... F>
const codec::RecordDesc& sessionSummaryDesc(std::string_view name, F... own) {
  return payloadDesc<S>(name, payloadField<&S::Profile>("profile", "Profile"),
                        payloadField<&S::Server>("server", "Server"), own...);
}

// A URL as a summary or the prompt shows it: masked as the run's lines are,
// then its user part masked however it is written.
inline std::string shownServer(const VerbRun& r, std::string_view server) { return httpx::redactUrl(r.shown(server)); }

// The clock that dates the device code's expiry and paces login's polling;
// tests inject a fake one.
using Clock = auth::Clock;

std::shared_ptr<const Clock> RealClock();

// login: the device-code sign-in; the token is stored as a profile. A null
// clock means RealClock.
std::unique_ptr<cli::Command> NewLoginCmdWithClock(std::shared_ptr<const Clock> clock);
// The clock the family table builds login with; null (RealClock) unless a
// test has set one.
Seam<std::shared_ptr<const Clock>>& loginClockSeam();
// logout: revokes the stored session on the server, then removes its profile.
std::unique_ptr<cli::Command> NewLogoutCmd();
// whoami: the principal behind the token in effect.
std::unique_ptr<cli::Command> NewWhoamiCmd();

}  // namespace ondrik::commands
