// ssh: a mediated SSH session to a Resource behind a Node, through the local
// ssh client.
#include "cmd/ondrik/commands/ssh.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/commands/frame.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/fsx/fs.h"
#include "pkg/openapi/v1/client/client.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader sshReadBody{"ssh"};

constexpr std::string_view kTokenVar = "ONDRIK_SESSION_TOKEN";

Result<client::IssuedSession> sshIssueSession(const Run& r, const codec::Uuid& projectId,
                                              const codec::Uuid& resourceId, const std::string& loginUser,
                                              int ttlSeconds) {
  client::SessionTarget target;
  target.Ssh = client::SessionTargetSSH{};
  target.Ssh->User = loginUser;
  return issueAccessSession(r, sshReadBody, client::SessionKindSsh, projectId, resourceId, std::move(target),
                            ttlSeconds);
}

// --- finding the client ----------------------------------------------------

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path on the search path. Empty and relative entries are
// skipped: they would run whatever "ssh" sits in the working directory.
std::optional<std::string> lookPath(const std::string& file, std::string_view searchPath) {
  if (file.empty()) return std::nullopt;
  if (file.find('/') != std::string::npos) {
    if (isExecutableFile(file)) return file;
    return std::nullopt;
  }
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    const std::string_view dir = searchPath.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = fmt::format("{}/{}", dir, file);
      if (isExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// --- running it --------------------------------------------------------------

// The process descriptor behind one of its own standard streams, or -1.
int processFdOf(const std::istream* s) { return s == &std::cin ? STDIN_FILENO : -1; }
int processFdOf(const std::ostream* s) {
  if (s == &std::cout) return STDOUT_FILENO;
  if (s == &std::cerr || s == &std::clog) return STDERR_FILENO;
  return -1;
}

struct SpawnActions {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// One output stream of the child that is not the process's own: the read
// end of its pipe, copied into the stream until the child closes it.
struct OutputPump {
  fsx::UniqueFd readEnd;
  std::ostream* to = nullptr;
};

// Connects child descriptor `childFd` to `stream`: the process's own
// descriptor as it is, /dev/null when there is no stream, else a pipe.
Result<void> wireOutput(SpawnActions& sa, int childFd, std::ostream* stream, std::vector<OutputPump>& pumps,
                        std::vector<fsx::UniqueFd>& childEnds) {
  if (stream == nullptr) {
    posix_spawn_file_actions_addopen(&sa.fa, childFd, "/dev/null", O_WRONLY, 0);
    return ok();
  }
  stream->flush();
  if (const int own = processFdOf(stream); own >= 0) {
    if (own != childFd) posix_spawn_file_actions_adddup2(&sa.fa, own, childFd);
    return ok();
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failf("pipe: {}", fsx::errnoText(errno));
  pumps.push_back({fsx::UniqueFd(fds[0]), stream});
  childEnds.emplace_back(fds[1]);
  posix_spawn_file_actions_adddup2(&sa.fa, fds[1], childFd);
  return ok();
}

// The child's standard input: the process's own, /dev/null, or the stream's
// whole content in an anonymous file (no pipe to keep fed, no SIGPIPE).
Result<void> wireInput(SpawnActions& sa, std::istream* stream, std::vector<fsx::UniqueFd>& childEnds) {
  if (stream == nullptr) {
    posix_spawn_file_actions_addopen(&sa.fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    return ok();
  }
  if (processFdOf(stream) == STDIN_FILENO) return ok();
  const std::string data((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
  fsx::UniqueFd fd(::memfd_create("ssh-stdin", MFD_CLOEXEC));
  if (fd.get() < 0) return failf("memfd_create: {}", fsx::errnoText(errno));
  for (std::size_t off = 0; off < data.size();) {
    const ssize_t n = ::write(fd.get(), data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failf("write stdin: {}", fsx::errnoText(errno));
    off += static_cast<std::size_t>(n);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) < 0) return failf("seek stdin: {}", fsx::errnoText(errno));
  posix_spawn_file_actions_adddup2(&sa.fa, fd.get(), STDIN_FILENO);
  childEnds.push_back(std::move(fd));
  return ok();
}

// Copies the pipes into their streams until every writer has closed them.
void pumpOutputs(std::vector<OutputPump>& pumps) {
  char buf[65536];
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<OutputPump*> owners;
    for (auto& p : pumps) {
      if (p.readEnd.get() < 0) continue;
      fds.push_back({p.readEnd.get(), POLLIN, 0});
      owners.push_back(&p);
    }
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;  // an interrupt does not end the client
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        owners[i]->readEnd.reset();
        continue;
      }
      owners[i]->to->write(buf, n);
      owners[i]->to->flush();
    }
  }
}

std::string signalName(int sig) {
  const char* text = ::strsignal(sig);
  std::string name = text != nullptr ? text : fmt::format("signal {}", sig);
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

Result<void> waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // The run's interrupt cancels its context; the client decides for itself.
    if (errno == EINTR) continue;
    return failf("wait: {}", fsx::errnoText(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return ok();
    return failf("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status))
    return failf("signal: {}{}", signalName(WTERMSIG(status)), WCOREDUMP(status) ? " (core dumped)" : "");
  return failf("wait: unexpected status {}", status);
}

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

RunnerRegistry<sshExecFunc>& sshRunnerRegistry() {
  static RunnerRegistry<sshExecFunc> registry;
  return registry;
}

sshExecFunc sshExecFor(const cli::Command* cmd) { return sshRunnerRegistry().lookup(cmd); }

std::vector<std::string> sshChildEnv(const std::vector<std::string>& parentEnv, std::string_view token) {
  std::vector<std::string> env;
  for (const std::string& e : parentEnv) {
    const std::string_view entry(e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "KORVANE_TOKEN" || name == kTokenVar) continue;
    env.emplace_back(entry);
  }
  env.push_back(fmt::format("{}={}", kTokenVar, token));
  return env;
}

Result<void> sshDefaultExec(const sshExecInput& in) {
  if (in.Argv.empty()) return fail(errSSHBinaryMissing);
  const auto path = lookPath(in.Argv.front(), in.SearchPath);
  if (!path) return fail(errSSHBinaryMissing);

  SpawnActions sa;
  std::vector<OutputPump> pumps;
  std::vector<fsx::UniqueFd> childEnds;  // the parent's copies of what only the child keeps
  TRY(wireInput(sa, in.Stdin, childEnds));
  TRY(wireOutput(sa, STDOUT_FILENO, in.Stdout, pumps, childEnds));
  TRY(wireOutput(sa, STDERR_FILENO, in.Stderr, pumps, childEnds));
  // Nothing else of ours (the API connection among it) reaches the client.
  posix_spawn_file_actions_addclosefrom_np(&sa.fa, STDERR_FILENO + 1);

  // The client starts with the default handling of the terminal's signals
  // and nothing blocked, whatever this process set for itself.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  auto argv = cStrings(in.Argv);
  auto envp = cStrings(in.Env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path->c_str(), &sa.fa, &sa.attr, argv.data(), envp.data());
  childEnds.clear();  // the pipes reach end of file when the child closes them
  if (rc != 0) return fail(fsx::pathError("fork/exec", *path, rc));
  pumpOutputs(pumps);
  return waitFor(pid);
}

std::unique_ptr<cli::Command> NewSSHCmd() {
  auto cmd = newVerb("ssh", "Open a mediated SSH session to a Resource", cli::noArgs());
  cmd->longHelp =
      "Issue a one-time mediated SSH access session to a Resource and hand off to the local ssh client.\n\n"
      "The client connects to the session's on-Node listener endpoint and receives the one-time session\n"
      "token through its environment (ONDRIK_SESSION_TOKEN), never on its command line. The token is\n"
      "printed only with --reveal-secrets, behind a warning line on standard error.";
  const SessionFlags s = addSessionFlags(*cmd, CheckedBy::Parser);
  auto loginUser = addRequiredString(*cmd, "login-user", "SSH login user the mediated session connects as");
  auto reveal = addSessionRevealFlag(*cmd);
  auto built = runs(std::move(cmd), [s, loginUser, reveal](Run& r) -> Result<void> {
    TRY_ASSIGN(project, r.uuidFlag(s.projectId));
    TRY_ASSIGN(resource, r.uuidFlag(s.resourceId));
    TRY(requireNonEmpty({loginUser}));
    TRY_ASSIGN(session, sshIssueSession(r, project, resource, *loginUser, *s.ttlSeconds));
    TRY_ASSIGN(endpoint, requireListenerEndpoint("ssh", session));
    // The endpoint is the client's one argument: one that begins with "-"
    // would be taken as an option (-oProxyCommand=... runs a command).
    if (endpoint.starts_with('-'))
      return failf("ssh: issued session carried a listener endpoint beginning with \"-\": {}", quote(endpoint));
    if (sessionRevealOn(r.deps(), *reveal)) writeSessionRevealLines(r.deps(), session.Token);

    // The login user travels only in the session's target; the client gets
    // the endpoint alone.
    sshExecInput in;
    in.Argv = {"ssh", endpoint};
    in.Env = sshChildEnv(r.deps().Env.entries(), session.Token);
    in.Stdin = &r.cmd().in();
    in.Stdout = r.deps().Stdout;
    in.Stderr = r.deps().Stderr;
    if (r.deps().Env) in.SearchPath = r.deps().Env("PATH").value_or("");
    sshExecFunc exec = sshExecFor(&r.cmd());
    if (!exec) exec = sshDefaultExec;
    auto ran = exec(in);
    if (ran.has_value()) return ok();
    if (is(ran.error(), errSSHBinaryMissing))
      return fail(NewInputValidationError("ssh: local ssh client not found; install it and ensure it is on PATH"));
    return fail(wrap(ran.error(), "ssh: exec"));
  });
  sshRunnerRegistry().store(built.get(), sshDefaultExec);
  return built;
}

}  // namespace ondrik::commands
