// The verb: group and leaf builders, and the run of one verb (Deps first,
// then the guards and local checks, one exchange with the control plane,
// one reader, one payload).
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/frame/flags.h"
#include "cmd/ondrik/frame/reader.h"
#include "cmd/ondrik/internal/output/format.h"
#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/httpx/http.h"
#include "pkg/openapi/v1/client/client_core.h"

namespace ondrik::client {
class ClientInterface;
}  // namespace ondrik::client

namespace ondrik::commands {

// The client as the commands hold it. A family names an operation by its
// API area, whose header it includes: r.exchange(&client::DomainsApi::GetDomain,
// id).
using Api = client::ClientInterface;

// The class of a member function pointer: the operation's area.
template <class Op>
struct AreaOf;
template <class R, class C, class... A>
struct AreaOf<R (C::*)(A...)> {
  using type = C;
};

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

// ---------------------------------------------------------------------------
// The declaration of a verb: what the frame runs, what the help shows and
// what the test kit reads of every verb.

// What a list's answer without a body is (an accepted 204, or an empty body
// that the family's reader takes for no record; a reader for which an empty
// body is an error fails first). Each list's family says which.
enum class EmptyAnswer {
  EmptyPage,          // a page without items or next cursor; after a cursor, Page::empty
  EmptyResponseBody,  // the error "<path>: empty response body"
};

// Whether a list command offers --all.
enum class AllFlag { Offered, Absent };

// Which --limit a list command sends.
enum class LimitSent {
  WhenPositive,  // only a positive one: "server default when zero"
  WhenGiven,     // any one given, 0 and negatives too: "server default when unset"
};

// How a verb reads the answer to its exchange.
enum class Reads {
  Record,    // the record, required: render<Payload>(), record<T>()
  Optional,  // the record, or none for an answer without a body: optional<T>()
  Page,      // one page of a list: page<L>() (paging.h)
  Status,    // the status alone, the bytes ignored: discard()
  Response,  // the response itself, which the verb reads: response()
};

// The verb's exchange with the control plane: the word before a transport
// error, the family's reader, the status it accepts and how it reads the
// answer. The verb's run names the operation and its arguments
// (r.exchange(&client::DomainsApi::PatchDomain, id, body)) and the form it
// reads by (.render<domainPayload>()); the frame adds the rest.
struct Exchange {
  Step step = Step::Bare;
  BodyReader reader{""};
  Statuses accepted = 200;
  Reads reads = Reads::Record;
  // For Reads::Page: what an answer without a body is.
  EmptyAnswer empty = EmptyAnswer::EmptyPage;
  // The command path its failures name, where a verb sends a sibling's
  // request in the sibling's words (resource adopt posts as "resource
  // create"); the verb's own when empty.
  std::string_view speaksAs = {};
};

// A destructive verb: its help line ends in " (requires --yes)", a note of
// the verb's own inside the parentheses ({.after = "; provisioned teardown
// is async"}), and its run refuses without the root's --yes right after
// DepsFrom, before any check of its own: "<path>: refusing without --yes
// (destructive operation)", a plain error or the family's input-validation
// error.
struct Destructive {
  std::string_view after = {};
  Fault fault = Fault::Plain;
};

// The paging a list verb offers, as addPagingFlags declared it.
struct Paging {
  AllFlag all;
  LimitSent limitSent;
};

// What a verb is: its use line ("get <id-or-slug>": the first word is its
// name), help line and argument rule, its --yes rule and its exchange. A
// verb of local steps, or one that speaks another protocol, declares no
// exchange. Its flags are added to the command newVerb makes; its paging by
// addPagingFlags.
struct Verb {
  std::string use = {};
  std::string help = {};
  cli::ArgsFn args = cli::noArgs();
  std::optional<Destructive> destructive = std::nullopt;
  std::optional<Exchange> exchange = std::nullopt;
  // What a UUID flag that fails its parse gets: "--domain: <cause>" (plain),
  // or the input-validation error "<path>: --project must be a valid UUID:
  // <cause>". A time flag's is always the input-validation error "<path>:
  // --from must be an RFC3339 timestamp: <cause>".
  Fault flagFault = Fault::Plain;
};

class VerbRun;
using VerbFn = std::function<Result<void>(VerbRun&)>;

// The command of one verb, holding its declaration and its run function:
// built from the declaration in place, its parts moved, not copied (the
// whole tree is built at every start-up, a completion's TAB included).
class VerbCommand : public cli::Command {
 public:
  explicit VerbCommand(Verb&& verb);
  const Verb& verb() const { return verb_; }
  const std::optional<Paging>& paging() const { return paging_; }
  void setPaging(Paging paging) { paging_ = paging; }

 private:
  friend std::unique_ptr<cli::Command> runs(std::unique_ptr<VerbCommand> cmd, VerbFn fn);
  static Result<void> runVerb(cli::Command& c, const cli::Args& args);

  Verb verb_;
  std::optional<Paging> paging_;
  // The verb's own steps, which the command's run calls (runs()).
  VerbFn steps_;
};

// ---------------------------------------------------------------------------
// The run of one verb.

template <class L>
struct Page;

// The answer to one exchange, or the error that kept it from arriving
// ("<path>: <step>: <transport error>"), read once with the family's reader
// by one of these forms.
class [[nodiscard]] Answer {
 public:
  // An answer to a run that declared a secret it sends (VerbRun::sendsSecret)
  // is read as carrying one.
  Answer(const VerbRun& run, Result<httpx::Response> sent);
  // The answer to the verb's declared exchange, read by its reader and
  // status in the form it declares.
  Answer(const VerbRun& run, Result<httpx::Response> sent, const Exchange& declared);
  // Defined with the frame, not in each family's file.
  Answer(Answer&&) noexcept;
  Answer& operator=(Answer&&) noexcept;
  ~Answer();

  // The forms of the declared exchange. A form other than the declared one
  // is a fault of the verb: "<path>: internal error: ...".
  template <class Payload>
  [[nodiscard]] Result<void> render(const std::vector<std::string>& notices = {}) &&;
  template <class T>
  [[nodiscard]] Result<T> record() &&;
  template <class T>
  [[nodiscard]] Result<std::optional<T>> optional() &&;
  template <class L>
  [[nodiscard]] Result<Page<L>> page() &&;
  [[nodiscard]] Result<void> discard() &&;
  // The response itself, for verbs that read headers too; they read its
  // body with the reader (reader.read<T>(r.path(), resp, 201, r.mask())).
  // Also the form of an exchange of the verb's own.
  [[nodiscard]] Result<httpx::Response> response() &&;

  // The same forms for another exchange of the verb's own (a preview before
  // the change, a lookup before the call), named with its reader and status.

  // The record of `Payload::RecordType`, required, rendered as `Payload`
  // after the notices (on standard error).
  template <class Payload>
  [[nodiscard]] Result<void> render(const BodyReader& reader, Statuses accepted,
                                    const std::vector<std::string>& notices = {}) &&;
  // The record, required ("<path>: empty response body" where the reader
  // takes an answer without a body for no record), for verbs that look at it
  // first.
  template <class T>
  [[nodiscard]] Result<T> record(const BodyReader& reader, Statuses accepted) &&;
  // The record, or nothing for an answer without a body that the reader
  // takes for no record (EmptyBody::NoRecord).
  template <class T>
  [[nodiscard]] Result<std::optional<T>> optional(const BodyReader& reader, Statuses accepted) &&;
  // One page of a list, accepted with 200 (paging.h): the list record, or
  // for an answer without a body that the reader takes for no record what
  // the list's family says it is (EmptyAnswer).
  template <class L>
  [[nodiscard]] Result<Page<L>> page(const BodyReader& reader, EmptyAnswer empty) &&;
  // The status check alone, the bytes ignored.
  [[nodiscard]] Result<void> discard(const BodyReader& reader, Statuses accepted) &&;

 private:
  template <class R>
  R guarded(R result, const httpx::Response& resp) const;
  // The declared exchange, when it is read as `form`; an internal error
  // otherwise.
  [[nodiscard]] Result<const Exchange*> declaredAs(Reads form) const;

  friend class VerbRun;

  // `sent` read as `declared` declares, by the run it was sent by, which
  // the answer keeps when it is a run of its own (Exchange::speaksAs).
  static Answer declaring(Answer sent, const Exchange& declared, std::shared_ptr<const VerbRun> speaking);

  const VerbRun* run_;
  // The run speaking under the exchange's path (Exchange::speaksAs).
  std::shared_ptr<const VerbRun> speaking_;
  Result<httpx::Response> sent_;
  // The request carried secret material: a server or a proxy may repeat the
  // request in its answer, so a body that is no problem document never
  // becomes an error's detail, whichever form reads it.
  bool secret_ = false;
  const Exchange* declared_ = nullptr;
};

class VerbRun {
 public:
  VerbRun(cli::Command& cmd, const cli::Args& args, std::shared_ptr<const Deps> deps, const Verb* verb = nullptr);
  // Defined with the frame, not in each family's file.
  VerbRun(const VerbRun&);
  VerbRun(VerbRun&&) noexcept;
  VerbRun& operator=(const VerbRun&);
  VerbRun& operator=(VerbRun&&) noexcept;
  ~VerbRun();

  cli::Command& cmd() const { return *cmd_; }
  const cli::Args& args() const { return *args_; }
  const std::string& arg(std::size_t i) const { return args_->at(i); }
  const Deps& deps() const { return *deps_; }
  // The command's context: ends on an interrupt or termination signal.
  Context ctx() const { return cmd_->context(); }
  // The command's words below the root: "domain create".
  const std::string& path() const { return path_; }

  // A UUID argument: "id: <cause>" (plain).
  [[nodiscard]] Result<codec::Uuid> uuidArg(std::size_t i, std::string_view placeholder) const;
  // A UUID or time flag's value, parsed by the frame before the run by the
  // flag's declared kind (Kind::Uuid, Kind::Time) with the verb's flagFault.
  // Reading one the frame did not parse (of another kind, not given, left
  // to the run) is a fault of the verb: "<path>: internal error: ...".
  codec::Uuid uuid(const cli::StringFlag& flag) const;
  codec::Time time(const cli::StringFlag& flag) const;
  // The same for a flag that may be absent: nothing when not given (or,
  // declared emptyMeansUnset, given empty).
  std::optional<codec::Uuid> optionalUuid(const cli::StringFlag& flag) const;
  std::optional<codec::Time> optionalTime(const cli::StringFlag& flag) const;
  // A UUID flag declared parsedByRun, parsed where the run reads it (after a
  // check of its own that comes first) with the verb's flagFault; reading
  // another flag so is a fault of the verb, as above.
  [[nodiscard]] Result<codec::Uuid> parseUuid(const cli::StringFlag& flag) const;
  // The same, nothing when empty.
  [[nodiscard]] Result<std::optional<codec::Uuid>> parseOptionalUuid(const cli::StringFlag& flag) const;
  // The frame's step before the run: each given UUID and time flag of the
  // command parsed, in the order declared; the first fault ends it.
  [[nodiscard]] Result<void> parseKinds();

  // Whether the flag was given on the command line, whatever its value.
  bool given(cli::FlagName flag) const { return cmd_->changed(flag.str()); }
  // Sparse updates: an input-validation error "<path>: at least one of
  // --a, --b must be set" when none of the flags was given.
  [[nodiscard]] Result<void> requireOneOf(std::initializer_list<cli::FlagName> flags) const;
  // Exactly one of two: an input-validation error "<path>: --a and --b are
  // mutually exclusive; supply exactly one" when both are chosen, then
  // requireChosen's.
  [[nodiscard]] Result<void> requireExactlyOne(Choice a, Choice b) const;
  // At least one of two chosen: "<path>: one of --a or --b is required" (an
  // input-validation error), for a verb whose parser already lets only one
  // of them be written.
  [[nodiscard]] Result<void> requireChosen(Choice a, Choice b) const;
  // Secret material that the run's request is about to carry in its body
  // (a client secret, a credential payload, a key-value value), declared
  // as soon as it is read: recorded as holdsSecret does, and the answers of
  // this run are read as carrying a secret.
  void sendsSecret(std::string_view text) const;
  void sendsSecret(const codec::Bytes& bytes) const;
  // The values of a key-value member (the keys are names, not secrets).
  void sendsSecret(const std::map<std::string, std::string>& values) const;
  // A credential the run resolved itself (a stored profile's token), or
  // one in the user part of a URL it resolved (an endpoint, a stored
  // server); what an answer issues is recorded as it is decoded (the API
  // document's `format: password` fields). Recorded with the run's
  // SentSecrets as soon as it is known, in every form a server may quote it
  // in, so that nothing the run shows repeats it.
  void holdsSecret(std::string_view text) const;
  void holdsUrl(std::string_view url) const;
  // The run's mask (null outside a run), and a line of the run's own as it
  // may be shown: masked whole.
  const TextMask* mask() const;
  std::string shown(std::string_view line) const;
  bool sentSecret() const { return sentSecret_; }

  // The authenticated client, built on first use and kept for the run; the
  // factory's error unchanged.
  [[nodiscard]] Result<std::shared_ptr<Api>> client() const;

  // The verb's declared exchange: the client, then `op` on it with the run's
  // context and `args` (r.exchange(&client::DomainsApi::PatchDomain, id,
  // body)), or a callable taking the client and the context. A transport
  // error reads "<path>: <step>: <cause>" with the declared step; a missing
  // server or token the factory's error.
  template <class Op, class... A>
    requires(!std::is_same_v<Op, Step> && !std::is_same_v<Op, Exchange>)
  Answer exchange(Op op, const A&... args) const;
  // Another exchange of the verb's own, declared beside it (a lookup that
  // walks a sibling's list, a preview before the change): read as that one
  // declares. `other` outlives the answer (a constant of the family's).
  template <class Op, class... A>
  Answer exchange(const Exchange& other, Op op, const A&... args) const;

  // Wraps a transport error (no response at all) as "<path>: <step>: <cause>".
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
  // One line (masked, a newline added, control characters escaped) to
  // standard error, flushed; call only once the answer has been read.
  void notice(std::string_view line) const;
  // A notice that shows a secret of the run on purpose (the reveal switch):
  // `label` masked, then `secret` as it is, control characters escaped.
  void revealNotice(std::string_view label, std::string_view secret) const;

  // The same run speaking under another command path: a verb that shares a
  // step with a sibling reports that step's failures as the sibling does.
  VerbRun withPath(std::string path) const;

 private:
  cli::Command* cmd_;
  const cli::Args* args_;
  std::shared_ptr<const Deps> deps_;
  std::string path_;
  const Verb* verb_ = nullptr;
  mutable std::shared_ptr<Api> client_;
  // A UUID flag's value, or the verb's flagFault.
  [[nodiscard]] Result<codec::Uuid> parseUuidAs(std::string_view name, std::string_view value) const;
  // What parseKinds made of the command's flags, by flag.
  std::map<const cli::Flag*, codec::Uuid> uuids_;
  std::map<const cli::Flag*, codec::Time> times_;

  // The run an exchange speaks as: none where it is this one's path.
  std::shared_ptr<const VerbRun> speakerFor(const Exchange& other) const;
  // The exchange itself, under its step word; both public forms read it as
  // declared.
  template <class Op, class... A>
  Answer send(Step step, Op op, const A&... args) const;
  mutable bool sentSecret_ = false;
};

// The command of a declared verb. Add its flags, then give it its run
// function with runs().
std::unique_ptr<VerbCommand> newVerb(Verb&& verb);
// Sets the run function: DepsFrom first ("<path>: dependencies not wired"),
// the --yes rule of a destructive verb, the parse of its UUID and time flags
// (VerbRun::parseKinds), then `fn` with the run. An
// exception escaping `fn` ends the run with one error line ("<path>:
// internal error: <what>", runMain), never an abort.
std::unique_ptr<cli::Command> runs(std::unique_ptr<VerbCommand> cmd, VerbFn fn);


// A family's group command: no positional arguments, no run function of its
// own (it prints its help), subcommands attached by the family.
std::unique_ptr<cli::Command> newFamilyGroup(std::string use, std::string shortHelp, std::string longHelp = {});

// A group command with its subcommands in the order given.
template <class... Cmds>
std::unique_ptr<cli::Command> withVerbs(std::unique_ptr<cli::Command> group, Cmds... verbs) {
  (group->addCommand(std::move(verbs)), ...);
  return group;
}

// Raw bytes on standard output, for verbs that pass a document through
// rather than render it: written unchanged in one write, whatever --output
// says; "<path>: write: <cause>" when the stream fails.
[[nodiscard]] Result<void> writeRaw(const VerbRun& r, std::string_view bytes);

// ---------------------------------------------------------------------------
// Inline parts of VerbRun and Answer.

template <class R>
R Answer::guarded(R result, const httpx::Response& resp) const {
  if (!secret_ || result.has_value()) return result;
  return fail(detail::withholdQuotedBody(std::move(result).error(), resp, run_->mask()));
}

template <class Op, class... A>
  requires(!std::is_same_v<Op, Step> && !std::is_same_v<Op, Exchange>)
Answer VerbRun::exchange(Op op, const A&... args) const {
  if (verb_ == nullptr || !verb_->exchange.has_value())
    return Answer(*this, fail(newError(path_ + ": internal error: the verb declares no exchange")));
  return exchange(*verb_->exchange, op, args...);
}

template <class Op, class... A>
Answer VerbRun::exchange(const Exchange& other, Op op, const A&... args) const {
  std::shared_ptr<const VerbRun> speaking = speakerFor(other);
  const VerbRun& by = speaking != nullptr ? *speaking : *this;
  return Answer::declaring(by.send(other.step, op, args...), other, std::move(speaking));
}

template <class Op, class... A>
Answer VerbRun::send(Step step, Op op, const A&... args) const {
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
  return guarded(reader.template read<T>(run_->path(), resp, std::move(accepted), run_->mask()), resp);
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

template <class Payload>
Result<void> Answer::render(const std::vector<std::string>& notices) && {
  TRY_ASSIGN(d, declaredAs(Reads::Record));
  return std::move(*this).template render<Payload>(d->reader, d->accepted, notices);
}

template <class T>
Result<T> Answer::record() && {
  TRY_ASSIGN(d, declaredAs(Reads::Record));
  return std::move(*this).template record<T>(d->reader, d->accepted);
}

template <class T>
Result<std::optional<T>> Answer::optional() && {
  TRY_ASSIGN(d, declaredAs(Reads::Optional));
  return std::move(*this).template optional<T>(d->reader, d->accepted);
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
[[nodiscard]] Result<void> renderOneTimeSecret(const VerbRun& r, const output::Renderable& record,
                                               std::string_view plaintext, std::size_t labelWidth,
                                               std::initializer_list<SecretBannerLine> lines);

}  // namespace ondrik::commands
