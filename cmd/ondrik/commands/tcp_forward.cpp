// tcp-forward: a mediated generic-TCP session to a Resource, handed to a
// runner.
#include "cmd/ondrik/commands/tcp_forward.h"

#include <fmt/core.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/write.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader tcpForwardReadBody = issuedSessionReader("tcp-forward");

// Port 0 asks the system for a free port when an address is bound. The default runner binds
// nothing and prints the 0 as it stands.
constexpr std::string_view kDefaultLocalAddr = "127.0.0.1:0";

// Does no range check on the port; the run function has done that before calling. The Tcp member
// filled in here has to match the session kind passed on.
Result<client::IssuedSession> tcpForwardIssueSession(const VerbRun& r, const codec::Uuid& projectId,
                                                     const codec::Uuid& resourceId, const std::string& host,
                                                     int port, int ttlSeconds) {
  client::SessionTarget target;
  target.Tcp = client::SessionTargetTCP{};
  target.Tcp->Host = host;
  target.Tcp->Port = port;
  return issueAccessSession(r, client::SessionKindTcp, projectId, resourceId, std::move(target), ttlSeconds);
}

}  // namespace

// One registry serves the whole process, so a runner stored after construction is found when the
// command runs.
RunnerRegistry<tcpForwardRunFunc>& tcpForwardRunnerRegistry() {
  static RunnerRegistry<tcpForwardRunFunc> registry;
  return registry;
}

tcpForwardRunFunc tcpForwardRunFor(const cli::Command* cmd) { return tcpForwardRunnerRegistry().lookup(cmd); }

// Leaves Token and Reveal unread, since the command has already printed the token if that was
// asked for. The endpoint comes from the issued session, so its control bytes are escaped before
// they reach the terminal.
Result<void> tcpForwardDefaultRun(const tcpForwardRunInput& in) {
  return writeOut(in.Stdout, fmt::format("local address: {}\nlistener endpoint: {}\n", in.LocalAddr,
                                         escapeControls(in.ListenerEndpoint)));
}

std::unique_ptr<cli::Command> NewTCPForwardCmd() {
  auto cmd = newVerb({.use = "tcp-forward",
                      .help = "Open a mediated generic-TCP port-forward to a Resource",
                      .exchange = issuedSessionExchange(tcpForwardReadBody)});
  cmd->longHelp =
      "Issue a one-time mediated generic-TCP access session to a Resource and hand the local bind address\n"
      "and the session's on-Node listener endpoint to the command's runner. The token is printed only\n"
      "with --reveal-secrets, behind a warning line on standard error.";
  // None is marked required: the run function checks them in its own order.
  const SessionFlags s = addSessionFlags(*cmd, CheckedBy::Run);
  const Required byRun{.by = CheckedBy::Run};
  auto host = addRequiredString(*cmd, "host", "target host the tunnel forwards to", byRun);
  // The default 0 lies outside the accepted range, so an omitted port is refused by the same test
  // as a bad one.
  auto port = requiredFlag(*cmd, cmd->flags().addInt("port", 0, "target port the tunnel forwards to"), byRun);
  auto& f = cmd->flags();
  // The flag's default is empty and the real one is filled in during the run. The help text
  // repeats that address, so change it together with kDefaultLocalAddr.
  auto localAddr = f.addString("local-addr", "", "local bind address for the forwarded port (default 127.0.0.1:0)");
  auto reveal = addSessionRevealFlag(*cmd);
  auto built =
      runs(std::move(cmd), [s, host, port, localAddr, reveal](VerbRun& r) -> Result<void> {
        // "--project-id is required" when empty, then the Resource's.
        TRY(requireNonEmpty({s.projectId}));
        const codec::Uuid project = r.uuid(s.projectId);
        // The checks stop at the first failure, so a missing or malformed Resource id is reported
        // before an empty host or a bad port, and all of them come before a session is issued.
        TRY(requireNonEmpty({s.resourceId}));
        TRY_ASSIGN(resource, r.parseUuid(s.resourceId));
        TRY(requireNonEmpty({host}));
        // 1 and 65535 pass; 0 and 65536 are refused.
        if (*port < 1 || *port > 65535) return fail(NewInputValidationError("--port must be in the range 1-65535"));
        TRY_ASSIGN(session, tcpForwardIssueSession(r, project, resource, *host, *port, *s.ttlSeconds));
        TRY_ASSIGN(endpoint, requireListenerEndpoint("tcp-forward", session));
        const bool revealOn = sessionRevealOn(r.deps(), *reveal);
        // Comes after the endpoint check, so a session without a usable endpoint ends the run with
        // no token shown.
        if (revealOn) writeSessionRevealLines(r, session.Token);

        tcpForwardRunInput in;
        in.LocalAddr = localAddr->empty() ? std::string(kDefaultLocalAddr) : *localAddr;
        in.ListenerEndpoint = endpoint;
        // The runner gets the token whether or not it was revealed; Reveal only tells it if the
        // token may be shown.
        in.Token = session.Token;
        in.Reveal = revealOn;
        in.Stdout = &r.deps().Stdout;
        in.Stderr = &r.deps().Stderr;
        // Looked up at run time, not captured at construction, so that a runner stored in between
        // takes effect.
        tcpForwardRunFunc run = tcpForwardRunFor(&r.cmd());
        if (!run) run = tcpForwardDefaultRun;
        TRY_CTX(run(in), "tcp-forward");
        return ok();
      });
  // Stored under the finished command's address, which stays the same when ownership passes to the
  // caller.
  tcpForwardRunnerRegistry().store(built.get(), tcpForwardDefaultRun);
  return built;
}

}  // namespace ondrik::commands
