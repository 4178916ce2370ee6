// The frame every command family stands on: group and verb builders, the
// run of one verb (Deps first, then the guards and local checks, one call,
// one reader, one payload), UUID and enumerated flags, sparse updates and
// the family response readers. Paging lives in frame_paging.h, payloads and
// cell formats in frame_payload.h.
//
// A verb reads like its description:
//
//   auto cmd = newVerb("delete <id>", "Delete a Domain (requires --yes)", cli::exactArgs(1));
//   return runs(std::move(cmd), [](Run& r) -> Result<void> {
//     TRY(r.requireYes());
//     TRY_ASSIGN(id, r.uuidArg(0, "id"));
//     TRY_ASSIGN(c, r.client());
//     TRY_ASSIGN(resp, r.call(Step::Bare, c->DeleteDomain(r.ctx(), id)));
//     return readDomainBody.discard(resp, 204);
//   });
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "cmd/ondrik/internal/output/read.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::commands {

// Whether a local fault is a plain error (exit 1) or an input-validation
// error (exit 2); each family says which.
enum class Fault { Plain, InputValidation };

// The word put between the command path and a transport error:
// "domain create: post: <cause>", or "domain get: <cause>" for Bare.
enum class Step { Get, Post, Put, Patch, Bare };

// ---------------------------------------------------------------------------
// Local checks usable without a run (page fetchers, shared helpers).

// "--domain: <parser error>" (plain).
Result<codec::Uuid> parseUuidFlag(std::string_view flag, std::string_view value);
// "id: <parser error>" (plain); the placeholder's name from Use.
Result<codec::Uuid> parseUuidArg(std::string_view placeholder, std::string_view value);

// How an enumerated flag is compared with its set.
enum class EnumMatch {
  Normalised,  // trimmed of white space and lower-cased first; the normalised value is sent
  Exact,       // compared and sent as typed
};

struct EnumSpec {
  std::string_view what;                 // "bootstrap token kind"
  std::vector<std::string_view> values;  // in the order the message lists them
  EnumMatch match = EnumMatch::Normalised;
  Fault fault = Fault::Plain;
};

// The value to send, or "--kind: \"x\" is not a valid bootstrap token kind
// (want node|bridge)" quoting the value as typed.
Result<std::string> parseEnumFlag(std::string_view flag, std::string_view value, const EnumSpec& spec);

// Unicode white space trimmed from both ends, as the flag checks see it.
std::string trimSpace(std::string_view s);

// ---------------------------------------------------------------------------
// The run of one verb.

class Run {
 public:
  Run(cli::Command& cmd, const cli::Args& args, std::shared_ptr<const Deps> deps);

  cli::Command& cmd() const { return *cmd_; }
  const cli::Args& args() const { return *args_; }
  const std::string& arg(std::size_t i) const { return args_->at(i); }
  const Deps& deps() const { return *deps_; }
  // The command's context: ends on an interrupt or termination signal.
  Context ctx() const { return cmd_->context(); }
  // The command's words below the root: "domain create".
  const std::string& path() const { return path_; }

  // The --yes guard: "<path>: refusing without --yes (destructive operation)".
  [[nodiscard]] Result<void> requireYes(Fault fault = Fault::Plain) const;

  // UUID flags and arguments in their plain forms ("--domain: %w", "id: %w").
  [[nodiscard]] Result<codec::Uuid> uuidArg(std::size_t i, std::string_view placeholder) const;
  [[nodiscard]] Result<codec::Uuid> uuidFlag(std::string_view flag, std::string_view value) const;
  // Parsed only when not empty; nothing when empty.
  [[nodiscard]] Result<std::optional<codec::Uuid>> optionalUuidFlag(std::string_view flag,
                                                                   std::string_view value) const;
  // The input-validation form: "<path>: --project must be a valid UUID: %v".
  [[nodiscard]] Result<codec::Uuid> uuidFlagInput(std::string_view flag, std::string_view value) const;

  // Whether the flag was given on the command line, whatever its value.
  bool given(std::string_view flag) const { return cmd_->changed(flag); }
  // Sparse updates: an input-validation error "<path>: at least one of
  // --a, --b must be set" when none of the flags was given.
  [[nodiscard]] Result<void> requireOneOf(std::initializer_list<std::string_view> flags) const;
  // Puts `value` into `field` when the flag was given (an empty value too).
  template <class T, class V>
  void setIfGiven(std::string_view flag, const V& value, std::optional<T>& field) const {
    if (given(flag)) field = T(value);
  }

  // The authenticated client; the factory's error unchanged.
  [[nodiscard]] Result<std::shared_ptr<client::ClientInterface>> client() const;

  // Wraps a transport error (no response at all) as "<path>: <step>: %w".
  [[nodiscard]] Result<httpx::Response> call(Step step, Result<httpx::Response> sent) const;

  // "<path>: empty response body".
  Error emptyBody() const;
  // The record of a record-form read, or emptyBody() when there was none.
  template <class T>
  [[nodiscard]] Result<T> expectRecord(Result<std::optional<T>> read) const {
    if (!read.has_value()) return fail(read.error());
    if (!read->has_value()) return fail(emptyBody());
    return std::move(**read);
  }
  // Byte-form decoding done by the run function: "<path>: parse response: %w"
  // (an empty body is such a failure).
  template <class T>
  [[nodiscard]] Result<T> decode(std::string_view bytes) const {
    T v{};
    if (auto r = codec::decodeJson(bytes, v); !r.has_value()) return fail(wrap(r.error(), path_ + ": parse response"));
    return v;
  }

  // Hands one payload to Deps.Output; its error unchanged.
  [[nodiscard]] Result<void> render(const output::Renderable& payload) const;
  // Writes the lines to standard error, then renders: the order the families
  // keep for hints and warnings, which follow the reading of the answer.
  [[nodiscard]] Result<void> render(const output::Renderable& payload, const std::vector<std::string>& notices) const;
  // One line (a newline is added) to standard error; call only once the
  // answer has been read.
  void notice(std::string_view line) const;

 private:
  cli::Command* cmd_;
  const cli::Args* args_;
  std::shared_ptr<const Deps> deps_;
  std::string path_;
};

using VerbFn = std::function<Result<void>(Run&)>;

// A leaf command: "get <id-or-slug>", its help line and argument rule. Add
// its flags, then give it its run function with runs().
std::unique_ptr<cli::Command> newVerb(std::string use, std::string shortHelp, cli::ArgsFn args);
// Sets the run function: DepsFrom first ("<path>: dependencies not wired"),
// then `fn` with the run.
std::unique_ptr<cli::Command> runs(std::unique_ptr<cli::Command> cmd, VerbFn fn);

// A group command with its subcommands in the order given.
template <class... Cmds>
std::unique_ptr<cli::Command> withVerbs(std::unique_ptr<cli::Command> group, Cmds... verbs) {
  (group->addCommand(std::move(verbs)), ...);
  return group;
}

// ---------------------------------------------------------------------------
// Family response readers. Each family declares one:
//
//   constexpr BodyReader readDomainBody{"domain"};
//
// and reads with it: readDomainBody.record<client::DomainResponse>(resp, 201).
// The body is cut at 1 MiB; a status that is not accepted gives the
// server's problem (APIError) unwrapped.
class BodyReader {
 public:
  constexpr explicit BodyReader(std::string_view word) : word_(word) {}
  std::string_view word() const { return word_; }

  // Record form: nothing for an accepted 204 or an empty body, else the body
  // decoded ("<word>: parse response: %w").
  template <class T>
  [[nodiscard]] Result<std::optional<T>> record(const httpx::Response& resp, int accepted) const {
    return output::readBody<T>(word_, resp, {accepted});
  }
  template <class T>
  [[nodiscard]] Result<std::optional<T>> record(const httpx::Response& resp, std::initializer_list<int> accepted) const {
    return output::readBody<T>(word_, resp, accepted);
  }
  // Byte form: the bytes, possibly none.
  [[nodiscard]] Result<std::string> bytes(const httpx::Response& resp, int accepted) const {
    return output::readBytes(word_, resp, {accepted});
  }
  [[nodiscard]] Result<std::string> bytes(const httpx::Response& resp, std::initializer_list<int> accepted) const {
    return output::readBytes(word_, resp, accepted);
  }
  // Value form: decoded with no empty-body shortcut.
  template <class T>
  [[nodiscard]] Result<T> value(const httpx::Response& resp, int accepted) const {
    return output::readValue<T>(word_, resp, {accepted});
  }
  template <class T>
  [[nodiscard]] Result<T> value(const httpx::Response& resp, std::initializer_list<int> accepted) const {
    return output::readValue<T>(word_, resp, accepted);
  }
  // The status check alone, the bytes ignored (deletes answering 204).
  [[nodiscard]] Result<void> discard(const httpx::Response& resp, int accepted) const {
    TRY(bytes(resp, accepted));
    return ok();
  }

 private:
  std::string_view word_;
};

}  // namespace ondrik::commands
