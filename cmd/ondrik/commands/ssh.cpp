// ssh: a mediated SSH session to a Resource behind a Node, through the local
// ssh client.
#include "cmd/ondrik/commands/ssh.h"

#include <string>
#include <vector>

#include <fmt/core.h>

#include "cmd/ondrik/frame/frame.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/proc/proc.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader sshReadBody = issuedSessionReader("ssh");

// The same constant drops an inherited entry and names the new one in sshChildEnv, so the filter
// and the added entry cannot drift apart.
constexpr std::string_view kTokenVar = "ONDRIK_SESSION_TOKEN";

// The session kind and the one target member filled in must name the same protocol. A change to
// one needs the matching change to the other.
Result<client::IssuedSession> sshIssueSession(const VerbRun& r, const codec::Uuid& projectId,
                                              const codec::Uuid& resourceId, const std::string& loginUser,
                                              int ttlSeconds) {
  client::SessionTarget target;
  target.Ssh = client::SessionTargetSSH{};
  target.Ssh->User = loginUser;
  return issueAccessSession(r, client::SessionKindSsh, projectId, resourceId, std::move(target), ttlSeconds);
}

}  // namespace

// A function-local static is built on first use and lives until the process ends, so the command's
// constructor and its later run reach the same registry.
RunnerRegistry<sshExecFunc>& sshRunnerRegistry() {
  static RunnerRegistry<sshExecFunc> registry;
  return registry;
}

sshExecFunc sshExecFor(const cli::Command* cmd) { return sshRunnerRegistry().lookup(cmd); }

// Entries keep their order. With token "t", {"PATH=/bin", "KORVANE_TOKEN=a",
// "ONDRIK_SESSION_TOKEN=old"} becomes {"PATH=/bin", "ONDRIK_SESSION_TOKEN=t"}.
std::vector<std::string> sshChildEnv(const std::vector<std::string>& parentEnv, std::string_view token) {
  std::vector<std::string> env;
  for (const std::string& e : parentEnv) {
    const std::string_view entry(e);
    // Without a '=', find gives npos and the whole entry counts as the name, so a bare
    // "KORVANE_TOKEN" is dropped too. Names are compared whole: "KORVANE_TOKEN_X=1" stays.
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "KORVANE_TOKEN" || name == kTokenVar) continue;
    env.emplace_back(entry);
  }
  env.push_back(fmt::format("{}={}", kTokenVar, token));
  return env;
}

Result<void> sshDefaultExec(const sshExecInput& in) {
  // front() on an empty vector is undefined behaviour, so this test has to come first.
  if (in.Argv.empty()) return fail(errSSHBinaryMissing);
  const auto path = proc::lookPath(in.Argv.front(), in.SearchPath);
  if (!path) return fail(errSSHBinaryMissing);
  // The run's interrupt does not end the wait: it reaches the client through
  // the terminal, and the client decides for itself.
  return proc::run({*path, in.Argv, in.Env, in.Stdin, in.Stdout, in.Stderr}, Context::background());
}

std::unique_ptr<cli::Command> NewSSHCmd() {
  auto cmd = newVerb({.use = "ssh",
                      .help = "Open a mediated SSH session to a Resource",
                      .exchange = issuedSessionExchange(sshReadBody)});
  cmd->longHelp =
      "Issue a one-time mediated SSH access session to a Resource and hand off to the local ssh client.\n\n"
      "The client connects to the session's on-Node listener endpoint and receives the one-time session\n"
      "token through its environment (ONDRIK_SESSION_TOKEN), never on its command line. The token is\n"
      "printed only with --reveal-secrets, behind a warning line on standard error.";
  const SessionFlags s = addSessionFlags(*cmd, CheckedBy::Parser);
  auto loginUser = addRequiredString(*cmd, "login-user", "SSH login user the mediated session connects as");
  auto reveal = addSessionRevealFlag(*cmd);
  auto built = runs(std::move(cmd), [s, loginUser, reveal](VerbRun& r) -> Result<void> {
    // The id flags were registered with CheckedBy::Parser, so the run function has no error branch
    // of its own for them.
    const codec::Uuid project = r.uuid(s.projectId);
    const codec::Uuid resource = r.uuid(s.resourceId);
    // This comes before the session is issued, so an empty login user is refused without using up
    // a one-time session.
    TRY(requireNonEmpty({loginUser}));
    TRY_ASSIGN(session, sshIssueSession(r, project, resource, *loginUser, *s.ttlSeconds));
    TRY_ASSIGN(endpoint, requireListenerEndpoint("ssh", session));
    // The endpoint is the client's one argument: one that begins with "-"
    // would be taken as an option (-oProxyCommand=... runs a command).
    if (endpoint.starts_with('-'))
      return failf("ssh: issued session carried a listener endpoint beginning with \"-\": {}", quote(endpoint));
    // Written only once the endpoint has been accepted, and before the runner starts, because the
    // runner returns only when the client has ended.
    if (sessionRevealOn(r.deps(), *reveal)) writeSessionRevealLines(r, session.Token);

    // The login user travels only in the session's target; the client gets
    // the endpoint alone.
    sshExecInput in;
    in.Argv = {"ssh", endpoint};
    in.Env = sshChildEnv(r.deps().Env.entries(), session.Token);
    // The streams are borrowed from the run's Deps, not owned. A replacement runner must not keep
    // these pointers after it returns.
    in.Stdin = &r.deps().Stdin;
    in.Stdout = &r.deps().Stdout;
    in.Stderr = &r.deps().Stderr;
    in.SearchPath = r.deps().Env("PATH").value_or("");
    sshExecFunc exec = sshExecFor(&r.cmd());
    // Calling an empty std::function would throw, so a command with no stored runner falls back to
    // the default.
    if (!exec) exec = sshDefaultExec;
    auto ran = exec(in);
    if (ran.has_value()) return ok();
    // Only the missing-client sentinel becomes an input-validation error. Any other failure, a
    // non-zero exit of the client included, is wrapped as "ssh: exec".
    if (is(ran.error(), errSSHBinaryMissing))
      return fail(NewInputValidationError("ssh: local ssh client not found; install it and ensure it is on PATH"));
    return fail(wrap(ran.error(), "ssh: exec"));
  });
  // The key is the command's address. It stays valid when the unique_ptr is handed to the caller,
  // since moving the pointer does not move the command, and the run looks up the same address
  // through r.cmd().
  sshRunnerRegistry().store(built.get(), sshDefaultExec);
  return built;
}

}  // namespace ondrik::commands
