/*
 * Carries out the steps that command-line verbs share. runs() installs a function that looks up
 * the dependencies, builds a Run and calls the verb's own function, which checks flags, makes an
 * exchange and renders the answer through that Run. The parse helpers turn flag and argument text
 * into values or errors. Secrets have to be declared on the Run before the exchange, because an
 * Answer copies that mark when it is built and uses it to withhold quoted bodies. Flag builders,
 * cell formats and the display of a one-time secret complete the set.
 */
#include "cmd/ondrik/commands/frame.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "internal/platform/core/trim.h"

#include "cmd/ondrik/commands/frame_paging.h"
#include "cmd/ondrik/commands/frame_payload.h"
#include "cmd/ondrik/commands/frame_write.h"
#include "internal/platform/codec/json_writer.h"
#include "internal/platform/core/lower.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

Error faultError(Fault fault, std::string msg) {
  // msg is passed as an argument to a fixed format, so braces in text typed by the user are not
  // read as placeholders.
  if (fault == Fault::InputValidation) return NewInputValidationError("{}", msg);
  return newError(std::move(msg));
}

Result<codec::Uuid> parseUuidFlag(const cli::StringFlag& flag) { return parseUuidFlag(flag.name(), *flag); }

Result<codec::Uuid> parseUuidFlag(std::string_view flag, std::string_view value) {
  auto id = codec::Uuid::parse(value);
  if (!id.has_value()) return fail(wrap(id.error(), fmt::format("--{}", flag)));
  return *id;
}

Result<codec::Uuid> parseUuidArg(std::string_view placeholder, std::string_view value) {
  auto id = codec::Uuid::parse(value);
  if (!id.has_value()) return fail(wrap(id.error(), placeholder));
  return *id;
}

Result<std::string> parseEnumFlag(std::string_view flag, std::string_view value, const EnumSpec& spec) {
  // With the check left to the server there is no trimming, lower-casing or alias lookup either.
  if (spec.outside == OutsideSet::LeftToServer) return std::string(value);
  std::string candidate;
  // For the typed value " Node ", Normalised compares "node", Trimmed compares "Node" and Exact
  // compares it with its blanks.
  switch (spec.match) {
    case EnumMatch::Normalised: candidate = lowerText(trimSpace(value)); break;
    case EnumMatch::Trimmed: candidate = std::string(trimSpace(value)); break;
    case EnumMatch::Exact: candidate = std::string(value); break;
  }
  // Set members are compared as spelled, so under Normalised they have to be in lower case to be
  // matched. What is returned is the candidate, not the typed text.
  for (std::string_view v : spec.values)
    if (candidate == v) return candidate;
  // Aliases come second, so a word that is both a set member and an alias stands for itself.
  for (const EnumAlias& a : spec.aliases)
    if (candidate == a.alias) return std::string(a.value);
  // Both messages quote the value as typed rather than the candidate, so that users recognise
  // their own input; this one does not list the accepted values.
  if (spec.outside == OutsideSet::Unknown)
    return fail(faultError(spec.fault, fmt::format("--{} {}: unknown {}", flag, quote(value), spec.what)));
  return fail(faultError(spec.fault, fmt::format("--{}: {} is not a valid {} (want {})", flag, quote(value), spec.what,
                                              fmt::join(spec.values, "|"))));
}

Error localAPIError(int status, std::string title, std::string code, std::string detail) {
  auto problem = std::make_shared<output::APIError>();
  problem->Status = status;
  problem->Title = std::move(title);
  problem->Code = std::move(code);
  problem->Detail = std::move(detail);
  return output::toError(std::move(problem));
}

Result<std::string> parsePathSegment(std::string_view placeholder, std::string_view value, Fault fault) {
  if (value.empty() || value == "." || value == "..")
    return fail(faultError(fault, fmt::format("{}: {} does not name a single path segment", placeholder, quote(value))));
  return std::string(value);
}

Result<codec::Time> parseTimeFlagInput(std::string_view path, const cli::StringFlag& flag) {
  auto t = codec::Time::parse(*flag);
  // The parser's error is put in as text instead of being wrapped, so the result is an
  // input-validation error whatever the cause was.
  if (!t.has_value())
    return fail(NewInputValidationError("{}: --{} must be an RFC3339 timestamp: {}", path, flag.name(), t.error().text()));
  return *t;
}

// --- readers and answers ---------------------------------------------------

Result<std::string> BodyReader::bytes(std::string_view path, const httpx::Response& resp, Statuses accepted) const {
  auto body = output::readBytes(path, resp, accepted.list());
  if (!body.has_value()) return fail(withheld(body.error(), resp));
  return body;
}

Result<void> BodyReader::discard(std::string_view path, const httpx::Response& resp, Statuses accepted) const {
  // readBytes receives the accepted statuses, so it is called even though the bytes are dropped.
  auto body = output::readBytes(word(reading_.readError, path), resp, accepted.list());
  if (!body.has_value()) return fail(withheld(body.error(), resp));
  return ok();
}

Error BodyReader::parseError(std::string_view path, const Error& cause) const {
  return wrap(cause, fmt::format("{}: parse {}", word(reading_.parseError, path), reading_.holds));
}

Error BodyReader::withheld(Error err, const httpx::Response& resp) const {
  // This is the reader's own rule. Answer::guarded applies the same replacement when the run
  // declared a secret, whichever reader is in use.
  if (reading_.body == BodyQuote::Quoted) return err;
  return detail::withholdQuotedBody(std::move(err), resp);
}

Result<void> Answer::discard(const BodyReader& reader, Statuses accepted) && {
  // Moves the response out, so an Answer can be read once. A transport error returns here, before
  // there is a body to read or withhold.
  TRY_ASSIGN(resp, std::move(sent_));
  return guarded(reader.discard(run_->path(), resp, std::move(accepted)), resp);
}

// --- Run -------------------------------------------------------------------

Run::Run(cli::Command& cmd, const cli::Args& args, std::shared_ptr<const Deps> deps)
    : cmd_(&cmd), args_(&args), deps_(std::move(deps)), path_(cmd.commandPathBelowRoot()) {}

Result<void> Run::requireYes(Fault fault) const {
  auto yes = cmd_->getBool("yes");
  // Only a flag read successfully as true lets the verb go on; a failed lookup is refused like a
  // missing --yes.
  if (yes.has_value() && *yes) return ok();
  return fail(faultError(fault, path_ + ": refusing without --yes (destructive operation)"));
}

Result<codec::Uuid> Run::uuidArg(std::size_t i, std::string_view placeholder) const {
  return parseUuidArg(placeholder, arg(i));
}

Result<std::optional<codec::Uuid>> Run::optionalUuidFlag(const cli::StringFlag& flag) const {
  if (flag->empty()) return std::optional<codec::Uuid>();
  TRY_ASSIGN(id, parseUuidFlag(flag));
  return std::optional<codec::Uuid>(id);
}

Result<codec::Uuid> Run::uuidFlag(const cli::StringFlag& flag, Fault fault) const {
  // The plain form starts its message at the flag name, while the input-validation form below puts
  // the command path in front.
  if (fault == Fault::Plain) return parseUuidFlag(flag);
  auto id = codec::Uuid::parse(*flag);
  if (!id.has_value())
    return fail(NewInputValidationError("{}: --{} must be a valid UUID: {}", path_, flag.name(), id.error().text()));
  return *id;
}

Result<void> Run::requireOneOf(std::initializer_list<cli::FlagName> flags) const {
  std::vector<std::string> names;
  for (const cli::FlagName& f : flags) {
    // The first flag found given ends the check, and the names gathered so far are needed only
    // when none was.
    if (given(f)) return ok();
    names.push_back(fmt::format("--{}", f.str()));
  }
  return fail(NewInputValidationError("{}: at least one of {} must be set", path_, fmt::join(names, ", ")));
}

Result<void> Run::requireExactlyOne(Choice a, Choice b) const {
  if (a.chosen && b.chosen)
    return fail(NewInputValidationError("{}: --{} and --{} are mutually exclusive; supply exactly one", path_, a.name,
                                        b.name));
  if (!a.chosen && !b.chosen)
    return fail(NewInputValidationError("{}: one of --{} or --{} is required", path_, a.name, b.name));
  return ok();
}

Result<std::shared_ptr<Api>> Run::client() const {
  if (client_) return client_;
  TRY_ASSIGN(c, deps_->Client());
  // Only a success is kept: after a factory error client_ stays empty and the next call tries
  // again. The member is written from a const method without a lock, so a Run belongs to one
  // thread.
  client_ = c;
  return c;
}

Result<httpx::Response> Run::call(Step step, Result<httpx::Response> sent) const {
  // Any response passes, whatever its HTTP status; the reader judges that later against its
  // accepted list.
  if (sent.has_value()) return sent;
  const std::string_view word = step.word();
  // Step::Bare has an empty word, and without this case its message would read "domain get: :
  // cause".
  if (word.empty()) return fail(wrap(sent.error(), path_));
  return fail(wrap(sent.error(), fmt::format("{}: {}", path_, word)));
}

namespace {

// A text member as the body carries it (JSON-escaped) and as the error line
// shows it (control characters escaped), besides the text itself.
void recordText(const SentSecrets& sent, std::string_view text) {
  sent.add(text);
  sent.add(escapeControls(text));
  std::string quoted;
  codec::JsonWriter::appendQuoted(quoted, text);
  // appendQuoted adds the surrounding quotes, which are cut off here because a server may quote
  // the text inside a longer string. For a"b the quoted form has 6 characters, and the 4 between
  // the outer quotes, a\"b, are recorded.
  sent.add(std::string_view(quoted).substr(1, quoted.size() - 2));
}

// Drops the trailing padding, so "YQ==" gives "YQ". The result points into the argument's
// characters, which must outlive it.
std::string_view unpadded(std::string_view b64) {
  while (b64.ends_with('=')) b64.remove_suffix(1);
  return b64;
}

}  // namespace

void Run::sendsSecret(std::string_view text) const {
  // Set whether or not the context carries a SentSecrets, so the answers are guarded even when
  // nothing can be recorded.
  sentSecret_ = true;
  if (const SentSecrets* sent = SentSecrets::from(ctx())) recordText(*sent, text);
}

void Run::sendsSecret(const codec::Bytes& bytes) const {
  // Set ahead of the early return, so that empty bytes also mark the run as having sent a secret.
  sentSecret_ = true;
  const SentSecrets* sent = SentSecrets::from(ctx());
  if (sent == nullptr || bytes.data.empty()) return;
  recordText(*sent, bytes.data);
  // On the wire standard base64 with padding; a server may quote it
  // re-encoded in the URL-safe alphabet, or without the padding.
  std::string std64 = codec::encodeBase64(bytes.data);
  std::string url64 = std64;
  std::replace(url64.begin(), url64.end(), '+', '-');
  std::replace(url64.begin(), url64.end(), '/', '_');
  // The two bytes FB FF encode as "+/8=", so the forms recorded are "+/8=", "+/8", "-_8=" and
  // "-_8". When neither + nor / occurs, both alphabets give the same text and it is simply added
  // twice.
  for (const std::string& b64 : {std64, url64}) {
    sent->add(b64);
    sent->add(unpadded(b64));
  }
}

void Run::sendsSecret(const std::map<std::string, std::string>& values) const {
  // An empty map declares nothing and leaves the run's mark as it was.
  for (const auto& [key, value] : values) sendsSecret(value);
}

Error Run::emptyBody() const { return newError(path_ + ": empty response body"); }

Result<void> Run::render(const output::Renderable& payload) const { return deps_->Output.Render(payload); }

Result<void> Run::render(const output::Renderable& payload, const std::vector<std::string>& notices) const {
  // Notices are written first, so they appear even when rendering then fails.
  for (const auto& line : notices) notice(line);
  return render(payload);
}

void Run::notice(std::string_view line) const {
  // The newline is added after the escaping, so it stays a real line end.
  deps_->Stderr << escapeControls(line) << "\n";
}

Run Run::withPath(std::string path) const {
  // The copy shares a client already built and takes over the secret mark as it stands now. A
  // secret declared later on one of the two runs does not mark the other.
  Run other(*this);
  other.path_ = std::move(path);
  return other;
}

// --- builders --------------------------------------------------------------

std::unique_ptr<cli::Command> newVerb(std::string use, std::string shortHelp, cli::ArgsFn args) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
  cmd->args = std::move(args);
  return cmd;
}

std::unique_ptr<cli::Command> newFamilyGroup(std::string use, std::string shortHelp, std::string longHelp) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp), std::move(longHelp));
  cmd->args = cli::noArgs();
  return cmd;
}

std::unique_ptr<cli::Command> runs(std::unique_ptr<cli::Command> cmd, VerbFn fn) {
  cmd->run = [fn = std::move(fn)](cli::Command& c, const cli::Args& args) -> Result<void> {
    // Looked up when the command runs, not when it is built, so the command tree can be put
    // together before the dependencies exist.
    auto deps = DepsFrom(&c);
    if (!deps) return fail(depsNotWired(c));
    // The Run lives on this stack frame and points at c and args, so fn must not keep a reference
    // to it after returning.
    Run r(c, args, std::move(deps));
    return fn(r);
  };
  return cmd;
}

Result<void> writeRaw(const Run& r, std::string_view bytes) {
  TRY_CTX(writeOut(r.deps(), bytes), r.path() + ": write");
  return ok();
}

void detail::declareRequired(cli::Command& cmd, cli::Flag& flag, const Required& rule) {
  flag.setUsage(fmt::format("{} ({}required{})", flag.usage(), rule.before, rule.after));
  // A flag checked by the run stays unmarked, so the parser does not reject it first; its verb
  // then has to make the check itself, as with requireNonEmpty.
  if (rule.by == CheckedBy::Parser) cmd.markRequired(std::string_view(flag.name()));
}

cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage,
                                  const Required& rule) {
  return requiredFlag(cmd, cmd.flags().addString(name, "", usage), rule);
}

cli::StringFlag addProjectIdFlag(cli::Command& cmd, const Required& rule) {
  return addRequiredString(cmd, "project-id", "owning Project UUID", rule);
}

cli::StringFlag addDomainIdFlag(cli::Command& cmd, const Required& rule) {
  return addRequiredString(cmd, "domain-id", "owning Domain UUID", rule);
}

EnumFlag addEnumString(cli::FlagSet& flags, std::string_view name, std::string_view usage, EnumSpec spec) {
  std::string help;
  // For the usage "side" and the values a and b the three forms are "side: a|b", "side (a|b)" and
  // "side: a | b". Aliases are not shown in any of them.
  switch (spec.help) {
    case ValuesInHelp::AfterColon: help = fmt::format("{}: {}", usage, fmt::join(spec.values, "|")); break;
    case ValuesInHelp::InParentheses: help = fmt::format("{} ({})", usage, fmt::join(spec.values, "|")); break;
    case ValuesInHelp::AfterColonSpaced: help = fmt::format("{}: {}", usage, fmt::join(spec.values, " | ")); break;
  }
  // spec is moved only here, after its values have been written into the help.
  return EnumFlag(flags.addString(name, "", help), std::move(spec));
}

Result<void> requireNonEmpty(std::initializer_list<cli::StringFlag> flags, std::string_view context) {
  for (const cli::StringFlag& f : flags) {
    // The first empty flag ends the check, so the order of the list decides which one the user
    // sees named.
    if (!f->empty()) continue;
    if (context.empty()) return fail(NewInputValidationError("--{} is required", f.name()));
    return fail(NewInputValidationError("{}: --{} is required", context, f.name()));
  }
  return ok();
}

// --- paging ----------------------------------------------------------------

PagingFlags addPagingFlags(cli::Command& cmd, bool withAll, LimitSent limitSent) {
  auto& f = cmd.flags();
  // The default is 0 in both cases; here the choice changes only the help text, and limitSent is
  // stored with the flags for whoever builds the request.
  const bool whenGiven = limitSent == LimitSent::WhenGiven;
  PagingFlags p{f.addInt("limit", 0,
                         whenGiven ? "maximum items per page (server default when unset)"
                                   : "maximum items per page (server default when zero)"),
                f.addString("cursor", "", "continuation token returned by a previous call's next_cursor"),
                std::nullopt, limitSent};
  if (withAll) {
    p.all = f.addBool("all", false, "follow next_cursor until exhausted (mutually exclusive with --cursor)");
    // Registered inside this branch because p.all holds a flag only when withAll asked for one.
    cmd.markMutuallyExclusive({*p.all, p.cursor});
  }
  return p;
}

// --- cells -----------------------------------------------------------------

std::string cellUuid(const codec::Uuid& id) { return id.str(); }

std::string cellUuid(const std::optional<codec::Uuid>& id, std::string_view absent) {
  return id.has_value() ? id->str() : std::string(absent);
}

// A time of 12:00:00.7 at offset +02:00 is shown as 10:00:00; the fraction is dropped, not
// rounded.
std::string cellTime(const codec::Time& t) {
  // The same instant in UTC without its fraction of a second.
  return codec::Time(t.unixSeconds(), 0, 0).str();
}

std::string cellTime(const std::optional<codec::Time>& t, std::string_view absent) {
  return t.has_value() ? cellTime(*t) : std::string(absent);
}

// Only a missing text gives `absent`; a text that is present but empty stays an empty cell.
std::string cellText(const std::optional<std::string>& s, std::string_view absent) {
  return s.has_value() ? *s : std::string(absent);
}

std::string cellInt(std::int64_t v) { return std::to_string(v); }

std::string cellBool(bool v) { return v ? "true" : "false"; }

// --- secret-bearing answers and one-time secrets ---------------------------

Error detail::withholdQuotedBody(Error err, const httpx::Response& resp) {
  const auto* problem = as<output::APIError>(err);
  // Cut to detailMaxLen because the comparison below is for equality, and a fallback detail holds
  // no more of the body than that.
  const std::string_view excerpt = std::string_view(resp.body).substr(0, output::detailMaxLen);
  // Only the fallback problem quotes the body; a problem document's own
  // detail is the server's text.
  if (problem == nullptr || excerpt.empty() || problem->Detail != excerpt) return err;
  // Changes a copy, so the status, title and code are kept and other holders of the original
  // problem see no difference.
  auto withheld = std::make_shared<output::APIError>(*problem);
  withheld->Detail = "response body withheld (it may carry a secret)";
  return output::toError(std::move(withheld));
}

Result<void> renderOneTimeSecret(const Run& r, const output::Renderable& record, std::string_view plaintext,
                                 std::size_t labelWidth, std::initializer_list<SecretBannerLine> lines) {
  const output::Format format = r.deps().Output.Format();
  // Structured output gets no warning line, since text ahead of the record would stop a program
  // from parsing it as JSON.
  if (format == output::FormatJSON || format == output::FormatYAML) return r.render(record);
  TRY(writeOut(r.deps(), "# WARNING: this is the only time this plaintext will be displayed\n"));
  // Server text, escaped as in any text output: a plaintext of ordinary
  // characters comes out byte for byte.
  TRY(writeOut(r.deps(), fmt::format("{}\n", escapeControls(plaintext))));
  TRY(writeOut(r.deps(), "\n"));
  // With a labelWidth of 6, "id:" is followed by three blanks and then the value. A label longer
  // than the width is not cut, and its value follows directly.
  for (const SecretBannerLine& line : lines)
    TRY(writeOut(r.deps(), fmt::format("{:<{}}{}\n", line.label, labelWidth, escapeControls(line.value))));
  return ok();
}

std::string cellValue(const codec::JsonValue& root) {
  // Iterative, so that a deeply nested value needs no deep recursion: the
  // stack holds the open lists and objects, innermost last.
  struct Open {
    const codec::JsonValue* v;
    // Index of the next array element; an object's entry leaves it at 0 and moves `it` instead.
    std::size_t next;
    codec::JsonObject::const_iterator it;
  };
  std::string out;
  std::vector<Open> open;
  // Writes a scalar in full, but for a list or an object only the opening bracket, pushing an
  // entry whose members the loop below writes. {"a":["x",true],"b":null} comes out as map[a:[x
  // true] b:<nil>].
  auto start = [&](const codec::JsonValue& v) {
    switch (v.kind()) {
      case codec::JsonValue::Kind::Null: out += "<nil>"; return;
      case codec::JsonValue::Kind::Bool: out += cellBool(v.boolean()); return;
      case codec::JsonValue::Kind::Number: out += formatG(v.number()); return;
      case codec::JsonValue::Kind::String: out += v.string(); return;
      case codec::JsonValue::Kind::Array:
        out += '[';
        open.push_back({&v, 0, {}});
        return;
      case codec::JsonValue::Kind::Object:
        out += "map[";
        open.push_back({&v, 0, v.object().begin()});
        return;
    }
  };
  start(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.v->isArray() && top.next < top.v->array().size()) {
      if (top.next > 0) out += ' ';
      // next is advanced before start runs, because start may push onto `open` and move its
      // entries. `top` must not be used after this call, hence the continue.
      start(top.v->array()[top.next++]);
      continue;
    }
    if (top.v->isObject() && top.it != top.v->object().end()) {
      if (top.it != top.v->object().begin()) out += ' ';
      // The iterator moves on before start for the same reason. key and value refer into the JSON
      // value itself, so they stay valid when `open` grows.
      const auto& [key, value] = *top.it++;
      out += key;
      out += ':';
      start(value);
      continue;
    }
    // Reached when no members are left, at once for an empty list or object, giving "[]" or
    // "map[]".
    out += ']';
    open.pop_back();
  }
  return out;
}

std::string cellValue(const std::optional<codec::JsonValue>& v) {
  return v.has_value() ? cellValue(*v) : cellValue(codec::JsonValue());
}

}  // namespace ondrik::commands
