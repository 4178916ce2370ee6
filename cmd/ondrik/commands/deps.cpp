/*
 * Attaches the dependency record to a context and reads it back from a command, and matches the
 * two shared error kinds by the identity of their sentinel, not by their text.
 */
#include "cmd/ondrik/commands/deps.h"

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::commands {
namespace {
// Only this unit can produce the key, so no other value can collide with it.
struct depsKey {};
// WithDeps and DepsFrom meet only at this object's address; its contents play no part.
const depsKey kDepsKey{};
}  // namespace

Deps::Deps(std::istream& in, std::ostream& out, std::ostream& err, output::Format format, EnvLookup env)
    : writer_(output::NewWriter(format, out)),
      Output(*writer_),
      Stdin(in),
      Stdout(out),
      Stderr(err),
      Env(env ? std::move(env) : emptyEnv()) {}

Context WithDeps(const Context& ctx, std::shared_ptr<const Deps> deps) {
  // The type is erased here and restored by the cast in DepsFrom, so both casts must name the same
  // type.
  return ctx.withValue(&kDepsKey, std::static_pointer_cast<const void>(std::move(deps)));
}

std::shared_ptr<const Deps> DepsFrom(const cli::Command* cmd) {
  if (cmd == nullptr) return nullptr;
  return std::static_pointer_cast<const Deps>(cmd->context().value(&kDepsKey));
}

Error depsNotWired(const cli::Command& cmd) {
  return newError(cmd.commandPathBelowRoot() + ": dependencies not wired");
}

bool inputValidationError::matches(const ErrorNode* target) const {
  return target == ErrInputValidation.node();
}

bool rebacCheckDeniedError::matches(const ErrorNode* target) const {
  return target == ErrRebacCheckDenied.node();
}

}  // namespace ondrik::commands
