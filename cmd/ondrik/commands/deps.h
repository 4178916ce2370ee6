// The per-run dependency record that every run function fetches first, and
// the error kinds the commands share.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include <fmt/core.h>

#include "cmd/ondrik/internal/profile/profile.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/core/env.h"
#include "internal/platform/core/errors.h"

namespace ondrik::output {
enum Format : int;
class Writer;
}
namespace ondrik::client {
class ClientInterface;
}

namespace ondrik::commands {

// Build information, fixed when the program is built.
struct VersionInfo {
  std::string Version;
  std::string Commit;
  std::string Date;
};

// Builds the API client, which sends the bearer token.
using ClientFactory = std::function<Result<std::shared_ptr<client::ClientInterface>>()>;

// What a run works with, made once per run (buildDependencies, or a test):
// the streams and the writer every run has are references, the writer
// renders onto Stdout in the given format, and an empty lookup becomes one
// that finds no variable. Stdin is what "-" names and what a child started
// in the foreground reads: the process's own std::cin in a real run.
class Deps {
  std::shared_ptr<output::Writer> writer_;  // before Output, which refers to it

 public:
  Deps(std::istream& in, std::ostream& out, std::ostream& err, output::Format format, EnvLookup env = {});

  profile::Resolved Profile;  // server and token in effect; either may be empty
  std::string ProfileName;    // --profile exactly as given
  ClientFactory Client;
  output::Writer& Output;
  std::istream& Stdin;
  std::ostream& Stdout;
  std::ostream& Stderr;
  EnvLookup Env;
  bool RevealSecrets = false;
  VersionInfo Build;
};

// A child of `ctx` that carries `deps`.
Context WithDeps(const Context& ctx, std::shared_ptr<const Deps> deps);
// The Deps attached to the command's context, or null.
std::shared_ptr<const Deps> DepsFrom(const cli::Command* cmd);

// "<command path below the root>: dependencies not wired".
Error depsNotWired(const cli::Command& cmd);

// A fault in the user's flags or arguments found by a command itself (exit
// status 2). Its text is the message alone.
class inputValidationError final : public ErrorNode {
 public:
  explicit inputValidationError(std::string msg) : msg_(std::move(msg)) {}
  std::string text() const override { return msg_; }
  bool matches(const ErrorNode* target) const override;

 private:
  std::string msg_;
};

// Matched, never returned: "input validation failed".
inline constexpr Sentinel ErrInputValidation{[] { return newError("input validation failed"); }};

// The one way to make an input-validation error:
// NewInputValidationError("unknown shell {}; expected bash|zsh|fish|powershell", quote(s)).
template <typename... A>
Error NewInputValidationError(fmt::format_string<A...> f, A&&... args) {
  return Error(std::make_shared<inputValidationError>(fmt::format(f, std::forward<A>(args)...)));
}

// A ReBAC check that the server answered with "denied" (exit status 77).
class rebacCheckDeniedError final : public ErrorNode {
 public:
  explicit rebacCheckDeniedError(std::string msg) : msg_(std::move(msg)) {}
  std::string text() const override { return msg_; }
  bool matches(const ErrorNode* target) const override;

 private:
  std::string msg_;
};

// Matched, never returned: "rebac check denied".
inline constexpr Sentinel ErrRebacCheckDenied{[] { return newError("rebac check denied"); }};

}  // namespace ondrik::commands
