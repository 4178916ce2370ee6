#include "cmd/ondrik/commands/access_session.h"

#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

Result<client::IssuedSession> issueAccessSession(const VerbRun& r, const client::SessionKind& kind,
                                                 const codec::Uuid& projectId, const codec::Uuid& resourceId,
                                                 client::SessionTarget target, int ttlSeconds) {
  client::IssueSessionRequest body;
  body.Kind = kind;
  body.ResourceId = resourceId;
  body.Target = std::move(target);
  // Zero and below leave the lifetime to the control plane.
  if (ttlSeconds > 0) body.RequestedTtlSeconds = ttlSeconds;

  return r.exchange(&client::ProjectsApi::IssueSession, projectId, body).record<client::IssuedSession>();
}

Result<std::string> requireListenerEndpoint(std::string_view word, const client::IssuedSession& session) {
  if (!session.ListenerEndpoint.has_value() || session.ListenerEndpoint->empty())
    return failf("{}: issued session carried no listener endpoint", word);
  return *session.ListenerEndpoint;
}

SessionFlags addSessionFlags(cli::Command& cmd, CheckedBy idsCheckedBy) {
  const Required rule{.by = idsCheckedBy};
  SessionFlags flags{
      addProjectIdFlag(cmd, rule), addRequiredString(cmd, "resource-id", "target Resource UUID", Kind::Uuid, rule),
      cmd.flags().addInt("ttl-seconds", 0, "requested session TTL in seconds (server default when zero)")};
  // A run that checks them itself refuses an empty one as missing, the
  // Project's before the Resource is parsed.
  if (idsCheckedBy == CheckedBy::Run) {
    emptyMeansUnset(flags.projectId);
    parsedByRun(flags.resourceId);
  }
  return flags;
}

cli::BoolFlag addSessionRevealFlag(cli::Command& cmd) {
  return cmd.flags().addBool("reveal-secrets", false,
                             "print the one-time session token (audit-logged); inherits the root persistent flag "
                             "when unset");
}

bool sessionRevealOn(const Deps& deps, bool localFlag) { return deps.RevealSecrets || localFlag; }

void writeSessionRevealLines(const VerbRun& r, std::string_view token) {
  r.notice("warning: --reveal-secrets in effect; the one-time session token will be printed verbatim (audit-logged)");
  // Shown on purpose though the decoding recorded it with the run's
  // secrets; its control characters escaped, as on every line of standard
  // error.
  r.revealNotice("session token: ", token);
}

}  // namespace ondrik::commands
