// The frame every command family stands on: group and verb builders, the
// run of one verb (Deps first, then the guards and local checks, one
// exchange with the control plane, one reader, one payload), UUID and
// enumerated flags, sparse updates and the family response readers. Paging
// lives in frame_paging.h, payloads and cell formats in frame_payload.h,
// inputs named by flags in frame_input.h.
//
// A verb reads like its description:
//
//   auto cmd = newVerb("delete <id>", "Delete a Domain (requires --yes)", cli::exactArgs(1));
//   return runs(std::move(cmd), [](Run& r) -> Result<void> {
//     TRY(r.requireYes());
//     TRY_ASSIGN(id, r.uuidArg(0, "id"));
//     return r.exchange(Step::Bare, &client::DomainsApi::DeleteDomain, id).discard(readDomainBody, 204);
//   });
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/internal/output/format.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/http.h"
#include "pkg/openapi/v1/client/client_core.h"

namespace ondrik::client {
class ClientInterface;
}  // namespace ondrik::client

namespace ondrik::commands {

// The client as the commands hold it. A family names an operation by its
// API area, whose header it includes: r.exchange(Step::Get,
// &client::DomainsApi::GetDomain, id).
using Api = client::ClientInterface;

// The class of a member function pointer: the operation's area.
template <class Op>
struct AreaOf;
template <class R, class C, class... A>
struct AreaOf<R (C::*)(A...)> {
  using type = C;
};

// Whether a local fault is a plain error (exit 1) or an input-validation
// error (exit 2); each family says which.
enum class Fault { Plain, InputValidation };

// The error of a local fault: plain or input validation.
Error faultError(Fault fault, std::string msg);

// The word put between the command path and a transport error:
// "domain create: post: <cause>", "domain get: <cause>" for Bare, or a word
// of the verb's own, Step::named("preview"): "key rotate: preview: <cause>".
class Step {
 public:
  static const Step Get, Post, Put, Patch, Delete, Bare;
  static constexpr Step named(std::string_view word) { return Step(word); }
  constexpr std::string_view word() const { return word_; }

 private:
  constexpr explicit Step(std::string_view word) : word_(word) {}
  std::string_view word_;
};
inline constexpr Step Step::Get{"get"};
inline constexpr Step Step::Post{"post"};
inline constexpr Step Step::Put{"put"};
inline constexpr Step Step::Patch{"patch"};
inline constexpr Step Step::Delete{"delete"};
inline constexpr Step Step::Bare{""};

// The statuses a reader accepts: one (200) or several ({201, 202}).
class Statuses {
 public:
  Statuses(int one) : list_{one} {}  // NOLINT(google-explicit-constructor)
  Statuses(std::initializer_list<int> many) : list_(many) {}
  std::span<const int> list() const { return list_; }

 private:
  std::vector<int> list_;
};

// ---------------------------------------------------------------------------
// Local checks usable without a run (page fetchers, shared helpers).

// "--domain: <parser error>" (plain).
[[nodiscard]] Result<codec::Uuid> parseUuidFlag(const cli::StringFlag& flag);
[[nodiscard]] Result<codec::Uuid> parseUuidFlag(std::string_view flag, std::string_view value);
// "id: <parser error>" (plain); the placeholder's name from Use.
[[nodiscard]] Result<codec::Uuid> parseUuidArg(std::string_view placeholder, std::string_view value);

// How an enumerated flag is compared with its set.
enum class EnumMatch {
  Normalised,  // trimmed of white space and lower-cased first; the normalised value is sent
  Trimmed,     // trimmed of white space, case kept; the trimmed value is sent
  Exact,       // compared and sent as typed
};

struct EnumAlias {
  std::string_view alias;  // as compared (after normalising or trimming)
  std::string_view value;  // what is sent
};

struct EnumSpec {
  std::string_view what;                 // "bootstrap token kind"
  std::vector<std::string_view> values;  // in the order the message lists them
  EnumMatch match = EnumMatch::Normalised;
  Fault fault = Fault::Plain;
  std::vector<EnumAlias> aliases = {};   // accepted, never listed in the message
};

// The value to send, or "--kind: \"x\" is not a valid bootstrap token kind
// (want node|bridge)" quoting the value as typed.
[[nodiscard]] Result<std::string> parseEnumFlag(std::string_view flag, std::string_view value, const EnumSpec& spec);
[[nodiscard]] Result<std::string> parseEnumFlag(const cli::StringFlag& flag, const EnumSpec& spec);

// ---------------------------------------------------------------------------
// Flags declared with their rules: what a flag's help says of its rule and
// the rule itself come from one declaration.

// A string flag taking one of a set of values, declared with the set
// (addEnumString): its help is the usage, ": " and the values joined by "|"
// ("crossing direction: gt|gte|lt|lte"), and parse() checks a value against
// the same set.
class EnumFlag : public cli::StringFlag {
 public:
  EnumFlag(cli::StringFlag flag, EnumSpec spec) : cli::StringFlag(flag), spec_(std::move(spec)) {}
  const EnumSpec& spec() const { return spec_; }
  // The value to send, or parseEnumFlag's error.
  [[nodiscard]] Result<std::string> parse() const { return parseEnumFlag(*this, spec_); }

 private:
  EnumSpec spec_;
};
EnumFlag addEnumString(cli::FlagSet& flags, std::string_view name, std::string_view usage, EnumSpec spec);

// Who checks a required flag.
enum class CheckedBy {
  Parser,  // after the pre-run: `required flag(s) "slug" not set`
  Run,     // the run function, in its own order (requireNonEmpty)
};

// A required flag's help ends in " (required)". Notes of the flag's own go
// inside the parentheses, before or after the word: {.after = ", repeatable"}
// gives " (required, repeatable)", {.before = "RFC 5322 email; "}
// " (RFC 5322 email; required)".
struct Required {
  std::string_view before = {};
  std::string_view after = {};
  CheckedBy by = CheckedBy::Parser;
};

namespace detail {
void declareRequired(cli::Command& cmd, cli::Flag& flag, const Required& rule);
}  // namespace detail

// Declares a flag of `cmd` required:
//   auto slug = requiredFlag(*cmd, f.addString("slug", "", "kebab-case URL handle"));
template <class F>
F requiredFlag(cli::Command& cmd, F flag, const Required& rule = {}) {
  detail::declareRequired(cmd, flag.flag(), rule);
  return flag;
}
// The same for a string flag declared here.
cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage,
                                  const Required& rule = {});

// --project-id and --domain-id, the owning Project's or Domain's UUID,
// required: "owning Project UUID (required)".
cli::StringFlag addProjectIdFlag(cli::Command& cmd, const Required& rule = {});
cli::StringFlag addDomainIdFlag(cli::Command& cmd, const Required& rule = {});

// The input-validation error "--host is required" for the first flag whose
// value is empty (`context` in front when given: "<path>: --scope is
// required"): a value given as "" gets past the parser's required check.
[[nodiscard]] Result<void> requireNonEmpty(std::initializer_list<cli::StringFlag> flags, std::string_view context = {});

// One side of an exactly-one-of choice: a flag counts as chosen once given,
// or as the verb says (a boolean flag set true).
struct Choice {
  template <class T>
  Choice(const cli::FlagRef<T>& flag)  // NOLINT(google-explicit-constructor)
      : name(flag.name()), chosen(flag.given()) {}
  Choice(cli::FlagName flag, bool chosen) : name(flag.str()), chosen(chosen) {}
  std::string_view name;
  bool chosen;
};

// A problem built here, with no response behind it, that the exit-status
// policy handles like the server's own: Status, Title, Code and Detail.
Error localAPIError(int status, std::string title, std::string code, std::string detail);

// A text that a request puts into its URL path as one segment (a slug, a
// version): refused when empty, "." or "..", which would address the
// collection or climb to another resource. "slug: \".\" does not name a
// single path segment" with the family's fault.
[[nodiscard]] Result<std::string> parsePathSegment(std::string_view placeholder, std::string_view value, Fault fault);

// An RFC 3339 time flag (a "T" between date and time, "Z" or a numeric
// offset, an optional fraction), kept in the offset it was typed in; a fault
// is the input-validation error "<path>: --from must be an RFC3339
// timestamp: <parser error>".
[[nodiscard]] Result<codec::Time> parseTimeFlagInput(std::string_view path, const cli::StringFlag& flag);

// ---------------------------------------------------------------------------
// Family response readers. Each family declares its reader once, with the
// rule it reads by:
//
//   constexpr BodyReader readDomainBody{"domain"};                     // record
//   constexpr BodyReader readActionBody{"action", Reading::Value};
//   constexpr BodyReader readAlertBody{"alert", Reading::Decoded};
//   constexpr BodyReader readLogsBody = BodyReader::byVerb();
//
// and every verb reads with it: r.exchange(...).render<domainPayload>(readDomainBody, 201).
// The body is cut at 1 MiB; a body the transport could not read to its end
// fails with "<word>: read body: %w"; a status that is not accepted gives
// the server's problem (APIError) unwrapped.

// How a reader turns an accepted answer into its record.
enum class Reading {
  // No record for an accepted 204 or an empty body; "<word>: parse response: %w".
  Record,
  // Decoded with no empty-body shortcut: an empty body is a parse failure.
  Value,
  // Decoded under the command path of the verb reading it ("alert get: parse
  // response: %w"), an empty body included; a read failure names the family.
  Decoded,
  // Decoded as above, for answers that may carry a secret (an issued token,
  // a secret reference): a status that is not accepted still gives the
  // problem, but a body that is no problem document never becomes its
  // detail, so the secret cannot reach an error line.
  SecretBearing,
};

class BodyReader {
 public:
  // `word` starts the reader's messages; `holds` names what its body holds
  // in a parse failure ("<word>: parse <holds>: %w").
  constexpr explicit BodyReader(std::string_view word, Reading mode = Reading::Record,
                                std::string_view holds = "response")
      : word_(word), mode_(mode), holds_(holds) {}

  // A reader whose every message names the verb reading with it ("logs
  // query: read body: ...", "logs query: parse response: ..."), for the
  // families whose verbs each speak for themselves; an empty body is a
  // parse failure.
  static constexpr BodyReader byVerb() { return BodyReader(std::string_view(), Reading::Value); }

  // The record of an accepted answer to the verb at `path` (its command
  // words: "alert get"), read by the reader's rule: nothing only for an
  // accepted 204 or an empty body of a Record reader.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> read(std::string_view path, const httpx::Response& resp,
                                              Statuses accepted) const {
    int matched = 0;
    auto body = output::detail::acceptedBody(word(path), resp, accepted.list(), matched);
    if (!body.has_value()) return fail(withheld(body.error(), resp));
    if (mode_ == Reading::Record && (matched == 204 || body->empty())) return std::optional<T>();
    std::optional<T> rec(std::in_place);
    if (auto d = codec::decodeJson(*body, *rec); !d.has_value()) return fail(parseError(path, d.error()));
    return rec;
  }
  // The bytes, possibly none, for a verb that passes the body through as it
  // came: the document is the verb's, so a read failure names the verb.
  [[nodiscard]] Result<std::string> bytes(std::string_view path, const httpx::Response& resp,
                                          Statuses accepted) const;
  // The status check alone, the bytes ignored (deletes answering 204).
  [[nodiscard]] Result<void> discard(std::string_view path, const httpx::Response& resp, Statuses accepted) const;

 private:
  std::string_view word(std::string_view path) const { return word_.empty() ? path : word_; }
  // The word of a parse failure: the family's, or the verb's for the
  // readers that decode under the verb.
  std::string_view parseWord(std::string_view path) const {
    return mode_ == Reading::Decoded || mode_ == Reading::SecretBearing ? path : word(path);
  }
  Error parseError(std::string_view path, const Error& cause) const;
  // A secret-bearing reader's failure with a quoted body withheld; any
  // other reader's as is.
  Error withheld(Error err, const httpx::Response& resp) const;

  std::string_view word_;
  Reading mode_;
  std::string_view holds_;
};

// ---------------------------------------------------------------------------
// The run of one verb.

class Run;

namespace detail {
// `err` with a fallback problem's detail, when it quotes `resp`'s body,
// replaced by a line saying the body was withheld; any other error as is.
Error withholdQuotedBody(Error err, const httpx::Response& resp);
}  // namespace detail

// The answer to one exchange, or the error that kept it from arriving
// ("<path>: <step>: <transport error>"), read once with the family's reader
// by one of these forms.
class [[nodiscard]] Answer {
 public:
  // An answer to a run that declared a secret it sends (Run::sendsSecret)
  // is read as carrying one.
  Answer(const Run& run, Result<httpx::Response> sent);

  // The record of `Payload::RecordType`, required, rendered as `Payload`
  // after the notices (on standard error).
  template <class Payload>
  [[nodiscard]] Result<void> render(const BodyReader& reader, Statuses accepted,
                                    const std::vector<std::string>& notices = {}) &&;
  // The record, required ("<path>: empty response body" for a Record
  // reader's 204 or empty body), for verbs that look at it first.
  template <class T>
  [[nodiscard]] Result<T> record(const BodyReader& reader, Statuses accepted) &&;
  // The record, or nothing for a Record reader's 204 or empty body.
  template <class T>
  [[nodiscard]] Result<std::optional<T>> optional(const BodyReader& reader, Statuses accepted) &&;
  // The status check alone, the bytes ignored.
  [[nodiscard]] Result<void> discard(const BodyReader& reader, Statuses accepted) &&;
  // The response itself, for verbs that read headers too; they read its
  // body with the reader (reader.read<T>(r.path(), resp, 201)).
  [[nodiscard]] Result<httpx::Response> response() && { return std::move(sent_); }

 private:
  template <class R>
  R guarded(R result, const httpx::Response& resp) const {
    if (!secret_ || result.has_value()) return result;
    return fail(detail::withholdQuotedBody(std::move(result).error(), resp));
  }

  const Run* run_;
  Result<httpx::Response> sent_;
  // The request carried secret material: a server or a proxy may repeat the
  // request in its answer, so a body that is no problem document never
  // becomes an error's detail, whichever form reads it.
  bool secret_ = false;
};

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
  [[nodiscard]] Result<codec::Uuid> uuidFlag(const cli::StringFlag& flag) const { return parseUuidFlag(flag); }
  // Parsed only when not empty; nothing when empty.
  [[nodiscard]] Result<std::optional<codec::Uuid>> optionalUuidFlag(const cli::StringFlag& flag) const;
  // The input-validation form: "<path>: --project must be a valid UUID: %v".
  [[nodiscard]] Result<codec::Uuid> uuidFlagInput(const cli::StringFlag& flag) const;

  // Whether the flag was given on the command line, whatever its value.
  bool given(cli::FlagName flag) const { return cmd_->changed(flag.str()); }
  // Sparse updates: an input-validation error "<path>: at least one of
  // --a, --b must be set" when none of the flags was given.
  [[nodiscard]] Result<void> requireOneOf(std::initializer_list<cli::FlagName> flags) const;
  // Exactly one of two: an input-validation error "<path>: --a and --b are
  // mutually exclusive; supply exactly one" when both are chosen, "<path>:
  // one of --a or --b is required" when neither.
  [[nodiscard]] Result<void> requireExactlyOne(Choice a, Choice b) const;
  // Puts the flag's value into `field` when the flag was given (an empty
  // value too).
  template <class V, class T>
  void setIfGiven(const cli::FlagRef<V>& flag, std::optional<T>& field) const {
    if (flag.given()) field = T(*flag);
  }

  // Secret material that the run's request is about to carry in its body
  // (a client secret, a credential payload, a key-value value), declared
  // before the exchange: recorded with the run's SentSecrets in every form
  // the body or an error line shows it (as sent, JSON-escaped, with control
  // characters escaped; bytes also in base64, standard and URL-safe, padded
  // or not), so that the run's error line masks it wherever a server quotes
  // it; and the answers of this run are read as carrying a secret.
  void sendsSecret(std::string_view text) const;
  void sendsSecret(const codec::Bytes& bytes) const;
  // The values of a key-value member (the keys are names, not secrets).
  void sendsSecret(const std::map<std::string, std::string>& values) const;
  bool sentSecret() const { return sentSecret_; }

  // The authenticated client, built on first use and kept for the run; the
  // factory's error unchanged.
  [[nodiscard]] Result<std::shared_ptr<Api>> client() const;

  // One exchange: the client, then `op` on it with the run's context and
  // `args` (r.exchange(Step::Patch, &client::DomainsApi::PatchDomain, id, body)), or a
  // callable taking the client and the context. A transport error reads
  // "<path>: <step>: %w"; a missing server or token the factory's error.
  template <class Op, class... A>
  Answer exchange(Step step, Op op, const A&... args) const;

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

  // Hands one payload to Deps.Output; its error unchanged.
  [[nodiscard]] Result<void> render(const output::Renderable& payload) const;
  // Writes the lines to standard error, then renders: the order the families
  // keep for hints and warnings, which follow the reading of the answer.
  [[nodiscard]] Result<void> render(const output::Renderable& payload, const std::vector<std::string>& notices) const;
  // One line (a newline is added) to standard error; call only once the
  // answer has been read.
  void notice(std::string_view line) const;

  // The same run speaking under another command path: a verb that shares a
  // step with a sibling reports that step's failures as the sibling does.
  Run withPath(std::string path) const;

 private:
  cli::Command* cmd_;
  const cli::Args* args_;
  std::shared_ptr<const Deps> deps_;
  std::string path_;
  mutable std::shared_ptr<Api> client_;
  mutable bool sentSecret_ = false;
};

using VerbFn = std::function<Result<void>(Run&)>;

// A leaf command: "get <id-or-slug>", its help line and argument rule. Add
// its flags, then give it its run function with runs().
std::unique_ptr<cli::Command> newVerb(std::string use, std::string shortHelp, cli::ArgsFn args);
// Sets the run function: DepsFrom first ("<path>: dependencies not wired"),
// then `fn` with the run. An exception escaping `fn` ends the run with one
// error line ("<path>: internal error: <what>", runMain), never an abort.
std::unique_ptr<cli::Command> runs(std::unique_ptr<cli::Command> cmd, VerbFn fn);

// A group command with its subcommands in the order given.
template <class... Cmds>
std::unique_ptr<cli::Command> withVerbs(std::unique_ptr<cli::Command> group, Cmds... verbs) {
  (group->addCommand(std::move(verbs)), ...);
  return group;
}

// Raw bytes on standard output, for verbs that pass a document through
// rather than render it: written unchanged in one write, whatever --output
// says; "<path>: write: %w" when the stream fails.
[[nodiscard]] Result<void> writeRaw(const Run& r, std::string_view bytes);

// ---------------------------------------------------------------------------
// Inline parts of Run and Answer.

inline Answer::Answer(const Run& run, Result<httpx::Response> sent)
    : run_(&run), sent_(std::move(sent)), secret_(run.sentSecret()) {}

template <class Op, class... A>
Answer Run::exchange(Step step, Op op, const A&... args) const {
  auto c = client();
  if (!c.has_value()) return Answer(*this, fail(c.error()));
  const Context context = ctx();
  if constexpr (std::is_member_function_pointer_v<Op>) {
    auto& area = AreaOf<Op>::type::of(**c);
    return Answer(*this, call(step, (area.*op)(context, args..., std::vector<client::RequestEditorFn>{})));
  } else {
    return Answer(*this, call(step, op(**c, context, args...)));
  }
}

template <class T>
Result<std::optional<T>> Answer::optional(const BodyReader& reader, Statuses accepted) && {
  // Checked in place: moving the whole Result out is what g++ 12 (-O2)
  // takes for a read of an uninitialised error.
  TRY(sent_);
  httpx::Response resp = std::move(*sent_);
  return guarded(reader.template read<T>(run_->path(), resp, std::move(accepted)), resp);
}

template <class T>
Result<T> Answer::record(const BodyReader& reader, Statuses accepted) && {
  return run_->expectRecord(std::move(*this).template optional<T>(reader, std::move(accepted)));
}

template <class Payload>
Result<void> Answer::render(const BodyReader& reader, Statuses accepted, const std::vector<std::string>& notices) && {
  TRY_ASSIGN(rec, std::move(*this).template record<typename Payload::RecordType>(reader, std::move(accepted)));
  return run_->render(Payload(std::move(rec)), notices);
}

// ---------------------------------------------------------------------------
// The display of an issued secret.

// One labelled line under a one-time secret.
struct SecretBannerLine {
  std::string_view label;  // "id:"
  std::string value;
};

// The one display of an issued secret. In json and yaml output the record is
// rendered whole, the plaintext included. Otherwise standard output gets the
// warning line, the plaintext alone on its line, an empty line and each
// label padded with blanks to `labelWidth` before its value, control
// characters of the plaintext and the values escaped as in text output; a
// write error ends it at once. Nothing goes to standard error.
[[nodiscard]] Result<void> renderOneTimeSecret(const Run& r, const output::Renderable& record,
                                               std::string_view plaintext, std::size_t labelWidth,
                                               std::initializer_list<SecretBannerLine> lines);

}  // namespace ondrik::commands
