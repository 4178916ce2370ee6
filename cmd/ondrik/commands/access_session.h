// The step the access-session commands (ssh, kubeconfig, tcp-forward) begin
// with: one IssueSession call for the owning Project, answered with the
// on-Node listener endpoint and a one-time, session-scoped token. Also the
// pieces two of them share afterwards: the listener check, the local
// --reveal-secrets switch with its two lines on standard error, and the
// process-wide registry that holds a command's replaceable runner.
//
// A command keeps its own copy of the step, differing only in kind, target
// and family word:
//
//   constexpr BodyReader sshReadBody = issuedSessionReader("ssh");
//   Result<client::IssuedSession> sshIssueSession(const VerbRun& r, ...) {
//     client::SessionTarget target;
//     target.Ssh = client::SessionTargetSSH{};
//     target.Ssh->User = loginUser;
//     return issueAccessSession(r, client::SessionKindSsh, projectId, resourceId, std::move(target),
//                               ttlSeconds);
//   }
//   newVerb({.use = "ssh", ..., .exchange = issuedSessionExchange(sshReadBody)});
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/frame/frame.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

// The reader of the issued session, for a command whose path is its family
// word: the answer carries the one-time token, so it is read by the
// secret-bearing rule, a parse failure reading "<word>: parse issued
// session: <cause>" (an empty body included).
constexpr BodyReader issuedSessionReader(std::string_view word) {
  return BodyReader(word, {.emptyBody = EmptyBody::Error,
                           .parseError = Names::Verb,
                           .body = BodyQuote::Withheld,
                           .holds = "issued session"});
}

// The exchange an access-session command declares: the issue, read by the
// command's issuedSessionReader, accepted with 201.
inline Exchange issuedSessionExchange(const BodyReader& reader) {
  return Exchange{.step = Step::named("issue session"), .reader = reader, .accepted = 201};
}

// Asks for a session of `kind` to the Resource with `target` as its only
// target member, as the command's declared exchange (issuedSessionExchange);
// requested_ttl_seconds is sent only when ttlSeconds > 0.
// Errors, each beginning with the command's word: the client factory's
// error unchanged, "<word>: issue session: <cause>" (no response),
// "<word>: read body: <cause>", the server's problem for any status but 201
// (a body that is no problem document withheld from it: it may carry the
// token), and "<word>: parse issued session: <cause>".
[[nodiscard]] Result<client::IssuedSession> issueAccessSession(const VerbRun& r, const client::SessionKind& kind,
                                                               const codec::Uuid& projectId,
                                                               const codec::Uuid& resourceId,
                                                               client::SessionTarget target, int ttlSeconds);

// The session's listener endpoint, or "<word>: issued session carried no
// listener endpoint" when it is absent or empty.
[[nodiscard]] Result<std::string> requireListenerEndpoint(std::string_view word,
                                                          const client::IssuedSession& session);

// The flags every access-session command declares, with their help; the
// two ids are required, checked by the parser or by the run function.
struct SessionFlags {
  cli::StringFlag projectId;   // --project-id
  cli::StringFlag resourceId;  // --resource-id
  cli::IntFlag ttlSeconds;     // --ttl-seconds
};
SessionFlags addSessionFlags(cli::Command& cmd, CheckedBy idsCheckedBy);

// Declares the command's own --reveal-secrets, which takes the root flag's
// place on it.
cli::BoolFlag addSessionRevealFlag(cli::Command& cmd);
// Reveal is on when the run's Deps say so or the command's own flag is set.
bool sessionRevealOn(const Deps& deps, bool localFlag);
// The warning line and the token line, the run's notices on standard error.
// Call after the listener check, before handing over to the runner.
void writeSessionRevealLines(const VerbRun& r, std::string_view token);

// Process-wide, concurrency-safe map from a command object to the runner
// that command uses. A command's constructor stores the default runner under
// the command it builds; whoever holds the command may replace it before the
// command runs. The entry goes with the command.
template <class Fn>
class RunnerRegistry {
 public:
  void store(cli::Command* cmd, Fn fn) {
    bool added = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      added = runners_.insert_or_assign(cmd, std::move(fn)).second;
    }
    if (added) {
      cmd->onDestroy([this, cmd] {
        std::lock_guard<std::mutex> lock(mu_);
        runners_.erase(cmd);
      });
    }
  }
  // The runner stored for `cmd`, or an empty one.
  Fn lookup(const cli::Command* cmd) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = runners_.find(cmd);
    return it == runners_.end() ? Fn{} : it->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<const cli::Command*, Fn> runners_;
};

}  // namespace ondrik::commands
