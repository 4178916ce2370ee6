#include "cmd/ondrik/app.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>

#include "cmd/ondrik/commands/completion.h"
#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/commands/session.h"
#include "cmd/ondrik/internal/httpclient/httpclient.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/profile/profile.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"
#include "internal/platform/httpx/proxy.h"
#include "internal/platform/httpx/url.h"

#ifndef ONDRIK_BUILD_VERSION
#define ONDRIK_BUILD_VERSION "dev"
#endif
#ifndef ONDRIK_BUILD_DATE
#define ONDRIK_BUILD_DATE "unknown"
#endif

namespace ondrik {

commands::VersionInfo buildInfo() {
  return {ONDRIK_BUILD_VERSION, std::string(buildCommit()), ONDRIK_BUILD_DATE};
}

namespace {

// The signal watch: the first interrupt or termination cancels the run
// context; later ones are absorbed until the watch is released. The handler
// only reads the lock-free pointer to the watched context and keeps errno as
// the interrupted code left it.
class SignalWatch {
 public:
  explicit SignalWatch(Context ctx) {
    current_.store(new Context(std::move(ctx)));
    struct sigaction sa {};
    sa.sa_handler = &SignalWatch::onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~SignalWatch() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    delete current_.exchange(nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  static_assert(std::atomic<Context*>::is_always_lock_free);
  static inline constinit std::atomic<Context*> current_{nullptr};

  static void onSignal(int) {
    const int saved = errno;
    if (Context* c = current_.load()) c->cancel();
    errno = saved;
  }
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// One execution of the line. A fault that escapes it (a run function, the
// pre-run, the parser) ends the run with one error line, as any other
// failure does: "<path>: internal error: <what>", without the path when no
// command was reached yet.
Result<void> executeGuarded(cli::Command& root, const std::vector<std::string>& args,
                            const cli::Command* const& running) {
  auto internal = [&running](std::optional<std::string_view> what) {
    std::string text = running != nullptr ? running->commandPathBelowRoot() : std::string();
    if (!text.empty()) text += ": ";
    text += "internal error";
    if (what) text += fmt::format(": {}", *what);
    return fail(newError(std::move(text)));
  };
  try {
    return root.execute(args);
  } catch (const std::exception& e) {
    return internal(e.what());
  } catch (...) {
    return internal(std::nullopt);
  }
}

std::string flagText(const cli::Command& cmd, std::string_view name) {
  auto v = cmd.getString(name);
  return v.has_value() ? *v : std::string();
}

// The credentials the run resolved, recorded before anything is sent or
// shown: the token, the server URL's user part however it is spelled, and
// the proxies' of the run's environment (the REST transport reports those
// it takes from the process as it picks them).
void registerResolved(const buildOptions& opts, const profile::Resolved& values) {
  const SentSecrets* sent = SentSecrets::from(opts.Ctx);
  if (sent == nullptr) return;
  sent->add(values.Token);
  sent->add(trimSpace(values.Token));
  sent->addUrl(values.Server);
  const httpx::ProxyConfig proxies = httpx::proxyConfigFromEnv(opts.Env);
  sent->addUrl(proxies.httpProxy);
  sent->addUrl(proxies.httpsProxy);
}

}  // namespace

std::unique_ptr<cli::Command> newBareRootCmd() {
  auto root = std::make_unique<cli::Command>("ondrik");
  auto& pf = root->persistentFlags();
  pf.addString("server", "", "korvane API server URL (host:port or full URL)");
  pf.addString("profile", "", "named profile from the ondrik config file");
  pf.addString("token-file", "", "path to a file containing the bearer token");
  pf.addString("output", "text", "output format: text|json|yaml");
  pf.addBool("yes", false, "auto-confirm destructive operations");
  pf.addBool("reveal-secrets", false, "include secret values in output (audit-logged)");
  return root;
}

std::unique_ptr<cli::Command> newRootCmd() {
  auto root = newBareRootCmd();
  registerSubcommands(*root);
  return root;
}

namespace {
// The family table's constructors take nothing: login on its seam's clock
// (the wall clock unless a test set one).
std::unique_ptr<cli::Command> newLoginCmdOnItsClock() {
  return commands::NewLoginCmdWithClock(commands::loginClockSeam().get());
}
}  // namespace

std::span<const Family> families() {
  using namespace commands;
  static constexpr Family kFamilies[] = {
      {"login", &newLoginCmdOnItsClock},
      {"logout", &NewLogoutCmd},
      {"whoami", &NewWhoamiCmd},
      {"bootstrap-token", &NewBootstrapTokenCmd},
      {"group", &NewGroupCmd},
      {"label", &NewLabelCmd},
      {"audit", &NewAuditCmd},
      {"identity-tokens", &NewIdentityTokensCmd},
      {"domain-idp", &NewDomainIDPCmd},
      {"support", &NewSupportCmd, true},
      {"completion", &NewCompletionCmd, true},
      {"domain", &NewDomainCmd},
      {"project", &NewProjectCmd},
      {"identity", &NewIdentityCmd},
      {"cloud", &NewCloudCmd},
      {"credential", &NewCredentialCmd},
      {"blueprint", &NewBlueprintCmd},
      {"resource", &NewResourceCmd},
      {"rebac", &NewRebacCmd},
      {"signing", &NewSigningCmd},
      {"peer", &NewPeerCmd},
      {"key", &NewKeyCmd},
      {"mesh", &NewMeshCmd},
      {"approval", &NewApprovalsCmd},
      {"policy", &NewPolicyCmd},
      {"capability", &NewCapabilityCmd},
      {"integrity", &NewIntegrityCmd},
      {"hook", &NewHookCmd},
      {"artifact", &NewArtifactCmd},
      {"bridge", &NewBridgeCmd},
      {"action", &NewActionCmd},
      {"exec-log", &NewExecLogCmd},
      {"ssh", &NewSSHCmd},
      {"kubeconfig", &NewKubeconfigCmd},
      {"tcp-forward", &NewTCPForwardCmd},
      {"secret", &NewSecretCmd},
      {"state", &NewStateCmd},
      {"metrics", &NewMetricsCmd},
      {"logs", &NewLogsCmd},
      {"alert", &NewAlertCmd},
      {"backup", &NewBackupCmd},
      {"restore", &NewRestoreCmd},
  };
  return kFamilies;
}

void registerSubcommands(cli::Command& root) {
  for (const Family& f : families()) root.addCommand(f.make());
}

namespace {

// What a command line needs of the tree: the family it names before anything
// else (only the root's own flags may come first, a value flag with its
// value), or none at all for a plain `--version`. A line whose run looks at
// the whole tree (help, a family that needs it) names no family.
struct Reach {
  const Family* family = nullptr;
  bool versionOnly = false;
};

Reach reachOf(const cli::Command& root, const std::vector<std::string>& args) {
  bool version = false;  // a plain --version
  bool other = false;    // help, or a --version=<value> for the parser to judge
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a.starts_with("--") && a.size() > 2) {
      const std::string_view name = a.substr(2, a.find('=') - 2);
      if (name == "help" || name == "version") {
        (a == "--version" ? version : other) = true;
        continue;
      }
      const cli::Flag* f = root.persistentFlags().lookup(name);
      if (f == nullptr) return {};
      if (!f->isBool() && a.find('=') == std::string_view::npos) ++i;
      continue;
    }
    if (a == "-h") {
      other = true;
      continue;
    }
    if (a.starts_with("-")) return {};
    for (const Family& f : families())
      if (f.name == a) return f.needsWholeTree ? Reach{} : Reach{&f, false};
    return {};
  }
  return {nullptr, version && !other};
}

}  // namespace

std::unique_ptr<cli::Command> newRootCmdFor(const std::vector<std::string>& args) {
  auto root = newBareRootCmd();
  const Reach reach = reachOf(*root, args);
  if (reach.family != nullptr) root->addCommand(reach.family->make());
  else if (!reach.versionOnly) registerSubcommands(*root);
  return root;
}

int runMain(const std::vector<std::string>& args, EnvLookup env, std::istream& in, std::ostream& out,
            std::ostream& err) {
  auto root = newRootCmdFor(args);
  return runMain(*root, args, std::move(env), in, out, err);
}

int runMain(cli::Command& root, const std::vector<std::string>& args, EnvLookup env, std::istream& in,
            std::ostream& out, std::ostream& err) {
  auto printVersion = std::make_shared<bool>(false);
  const commands::VersionInfo build = buildInfo();
  root.run = [printVersion, build](cli::Command& cmd, const cli::Args&) -> Result<void> {
    if (!*printVersion) {
      cmd.printHelp();
      return ok();
    }
    return output::detail::writeAll(
        cmd.out(), "version=" + build.Version + " commit=" + build.Commit + " date=" + build.Date + "\n");
  };
  root.setOut(out);
  root.setErr(err);
  Context ctx = Context::background().withCancel();
  // Every credential the run holds, so that nothing it shows repeats one.
  auto sent = std::make_shared<SentSecrets>();
  root.setContext(SentSecrets::attach(ctx, sent));
  SignalWatch watch(ctx);
  auto version = root.flags().addBool("version", false, "print version/commit/date and exit");
  if (!env) env = emptyEnv();
  // The command the line names, once the parser has found it: an exception
  // from its run is reported under its path.
  auto running = std::make_shared<const cli::Command*>(nullptr);
  root.persistentPreRun = [printVersion, version, env, &in, &out, &err, build, running](
                               cli::Command& cmd, const cli::Args&) -> Result<void> {
    *running = &cmd;
    *printVersion = *version;
    if (*printVersion) return ok();
    return preRun(cmd, env, in, out, err, build);
  };
  auto res = executeGuarded(root, args, *running);
  // What stayed in the stream's buffer (help, completion scripts, a
  // runner's lines) is written now: a run whose output was lost fails.
  if (res.has_value()) res = output::detail::writeAll(out, {});
  std::optional<Error> e;
  if (!res.has_value()) e = res.error();
  std::ostringstream line;
  // Masked whole first; then no URL the line quotes shows its password.
  const int status = exitCodeFor(e, root, line, sent.get());
  err << httpx::redactUrlsIn(line.str());
  return status;
}

Result<void> preRun(cli::Command& cmd, const EnvLookup& env, std::istream& in, std::ostream& out, std::ostream& err,
                    const commands::VersionInfo& build) {
  cli::Command& root = cmd.root();
  buildOptions opts;
  if (cli::Flag* f = root.persistentFlags().lookup("output")) opts.Format = f->stringValue();
  opts.Profile = flagText(cmd, "profile");
  opts.Server = flagText(cmd, "server");
  opts.TokenFile = flagText(cmd, "token-file");
  opts.Ctx = cmd.context();
  opts.Env = env;
  opts.Stdin = &in;
  opts.Stdout = &out;
  opts.Stderr = &err;
  opts.Build = build;
  TRY_ASSIGN(deps, buildDependencies(opts));
  auto reveal = cmd.getBool("reveal-secrets");
  deps->RevealSecrets = reveal.has_value() && *reveal;
  cmd.setContext(commands::WithDeps(cmd.context(), deps));
  return ok();
}

Result<std::shared_ptr<commands::Deps>> buildDependencies(const buildOptions& opts) {
  // --output is the root's flag: a value it does not know is a fault of the
  // command line.
  auto format = output::ParseFormat(opts.Format);
  if (!format.has_value()) return fail(cli::usageError(format.error()));
  profile::ResolveOptions ro;
  ro.ProfileName = opts.Profile;
  ro.Server = opts.Server;
  ro.TokenFile = opts.TokenFile;
  ro.Ctx = opts.Ctx;
  ro.Env = opts.Env;
  auto resolved = profile::Resolve(ro);
  if (resolved.err) {
    const Error& e = *resolved.err;
    if (as<profile::InsecureModeError>(e) != nullptr) return fail(e);
    if (!is(e, profile::ErrNoServer) && !is(e, profile::ErrNoToken)) return fail(e);
  }
  const profile::Resolved values = resolved.resolved;
  registerResolved(opts, values);
  auto deps = std::make_shared<commands::Deps>(*opts.Stdin, *opts.Stdout, *opts.Stderr, *format, opts.Env);
  deps->Profile = values;
  deps->ProfileName = opts.Profile;
  deps->Client = newClientFactory(values);
  deps->Build = opts.Build;
  return deps;
}

commands::ClientFactory newClientFactory(const profile::Resolved& resolved) {
  return [resolved]() -> Result<std::shared_ptr<client::ClientInterface>> {
    if (resolved.Server.empty()) return fail(profile::ErrNoServer);
    if (resolved.Token.empty()) return fail(profile::ErrNoToken);
    return httpclient::NewClient(resolved.Server, resolved.Token, httpclient::Options{});
  };
}

}  // namespace ondrik
