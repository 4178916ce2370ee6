#include "cmd/ondrik/frame/verb.h"

#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "cmd/ondrik/frame/write.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

Answer::Answer(const VerbRun& run, Result<httpx::Response> sent)
    : run_(&run), sent_(std::move(sent)), secret_(run.sentSecret()) {}

Answer::Answer(const VerbRun& run, Result<httpx::Response> sent, const Exchange& declared)
    : run_(&run), sent_(std::move(sent)), secret_(run.sentSecret()), declared_(&declared) {}

Answer::Answer(Answer&&) noexcept = default;
Answer& Answer::operator=(Answer&&) noexcept = default;
Answer::~Answer() = default;

Answer Answer::declaring(Answer sent, const Exchange& declared, std::shared_ptr<const VerbRun> speaking) {
  Answer answer(*sent.run_, std::move(sent.sent_), declared);
  answer.speaking_ = std::move(speaking);
  return answer;
}

Result<void> Answer::discard(const BodyReader& reader, Statuses accepted) && {
  TRY_ASSIGN(resp, std::move(sent_));
  return guarded(reader.discard(run_->path(), resp, std::move(accepted), run_->mask()), resp);
}

Result<void> Answer::discard() && {
  TRY_ASSIGN(d, declaredAs(Reads::Status));
  return std::move(*this).discard(d->reader, d->accepted);
}

Result<httpx::Response> Answer::response() && {
  if (declared_ != nullptr) TRY(declaredAs(Reads::Response));
  return std::move(sent_);
}

namespace {
std::string_view formName(Reads form) {
  switch (form) {
    case Reads::Record: return "a record";
    case Reads::Optional: return "an optional record";
    case Reads::Page: return "a page";
    case Reads::Status: return "its status";
    case Reads::Response: return "the response";
  }
  return "?";
}
}  // namespace

Result<const Exchange*> Answer::declaredAs(Reads form) const {
  if (declared_ == nullptr)
    return failf("{}: internal error: an answer read as declared, of no declared exchange", run_->path());
  if (declared_->reads != form)
    return failf("{}: internal error: the answer is read as {}, declared as {}", run_->path(), formName(form),
                 formName(declared_->reads));
  return declared_;
}

VerbRun::VerbRun(cli::Command& cmd, const cli::Args& args, std::shared_ptr<const Deps> deps, const Verb* verb)
    : cmd_(&cmd), args_(&args), deps_(std::move(deps)), path_(cmd.commandPathBelowRoot()), verb_(verb) {}

Result<codec::Uuid> VerbRun::uuidArg(std::size_t i, std::string_view placeholder) const {
  return parseUuidArg(placeholder, arg(i));
}

namespace {
// The value parseKinds made of `flag`, or null where a run may find none;
// a read the frame cannot answer throws, a fault of the verb.
template <class T>
const T* parsedAs(const std::map<const cli::Flag*, T>& parsed, const cli::Flag& flag, cli::ValueKind kind,
                  std::string_view what, bool absentIsNone) {
  if (auto it = parsed.find(&flag); it != parsed.end()) return &it->second;
  if (flag.valueKind() != kind || flag.kindCheck() == cli::KindCheck::ByRun)
    throw std::logic_error(
        fmt::format("--{} is read as {}, but is not declared as one the frame parses", flag.name(), what));
  if (!absentIsNone) throw std::logic_error(fmt::format("--{} is read as {}, but was not given", flag.name(), what));
  return nullptr;
}

template <class T>
std::optional<T> optionalOf(const T* value) {
  return value == nullptr ? std::nullopt : std::optional<T>(*value);
}
}  // namespace

codec::Uuid VerbRun::uuid(const cli::StringFlag& flag) const {
  return *parsedAs(uuids_, flag.flag(), cli::ValueKind::Uuid, "a UUID", false);
}

codec::Time VerbRun::time(const cli::StringFlag& flag) const {
  return *parsedAs(times_, flag.flag(), cli::ValueKind::Time, "a time", false);
}

std::optional<codec::Uuid> VerbRun::optionalUuid(const cli::StringFlag& flag) const {
  return optionalOf(parsedAs(uuids_, flag.flag(), cli::ValueKind::Uuid, "a UUID", true));
}

std::optional<codec::Time> VerbRun::optionalTime(const cli::StringFlag& flag) const {
  return optionalOf(parsedAs(times_, flag.flag(), cli::ValueKind::Time, "a time", true));
}

Result<codec::Uuid> VerbRun::parseUuid(const cli::StringFlag& flag) const {
  if (flag.flag().valueKind() != cli::ValueKind::Uuid || flag.flag().kindCheck() != cli::KindCheck::ByRun)
    throw std::logic_error(
        fmt::format("--{} is parsed by the run, but is not declared as a UUID it parses", flag.name()));
  return parseUuidAs(flag.name(), *flag);
}

Result<std::optional<codec::Uuid>> VerbRun::parseOptionalUuid(const cli::StringFlag& flag) const {
  if (flag->empty()) return std::optional<codec::Uuid>();
  TRY_ASSIGN(id, parseUuid(flag));
  return std::optional<codec::Uuid>(id);
}

Result<codec::Uuid> VerbRun::parseUuidAs(std::string_view name, std::string_view value) const {
  auto id = parseUuidFlag(name, value);
  if (id.has_value() || verb_ == nullptr || verb_->flagFault == Fault::Plain) return id;
  return fail(NewInputValidationError("{}: --{} must be a valid UUID: {}", path_, name,
                                      codec::Uuid::parse(value).error().text()));
}

Result<void> VerbRun::parseKinds() {
  for (const auto& declared : cmd_->flags().all()) {
    const cli::Flag& flag = *declared;
    const cli::ValueKind kind = flag.valueKind();
    if (kind != cli::ValueKind::Uuid && kind != cli::ValueKind::Time) continue;
    if (flag.kind() != cli::FlagKind::String || !flag.changed() || flag.kindCheck() == cli::KindCheck::ByRun) continue;
    const std::string& value = flag.stringValue();
    if (value.empty() && flag.kindCheck() == cli::KindCheck::WhenNotEmpty) continue;
    if (kind == cli::ValueKind::Time) {
      auto t = codec::Time::parse(value);
      if (!t.has_value())
        return fail(NewInputValidationError("{}: --{} must be an RFC3339 timestamp: {}", path_, flag.name(),
                                            t.error().text()));
      times_.emplace(&flag, *t);
      continue;
    }
    TRY_ASSIGN(id, parseUuidAs(flag.name(), value));
    uuids_.emplace(&flag, id);
  }
  return ok();
}

Result<void> VerbRun::requireOneOf(std::initializer_list<cli::FlagName> flags) const {
  std::vector<std::string> names;
  for (const cli::FlagName& f : flags) {
    if (given(f)) return ok();
    names.push_back(fmt::format("--{}", f.str()));
  }
  return fail(NewInputValidationError("{}: at least one of {} must be set", path_, fmt::join(names, ", ")));
}

Result<void> VerbRun::requireExactlyOne(Choice a, Choice b) const {
  if (a.chosen && b.chosen)
    return fail(NewInputValidationError("{}: --{} and --{} are mutually exclusive; supply exactly one", path_, a.name,
                                        b.name));
  return requireChosen(a, b);
}

Result<void> VerbRun::requireChosen(Choice a, Choice b) const {
  if (!a.chosen && !b.chosen)
    return fail(NewInputValidationError("{}: one of --{} or --{} is required", path_, a.name, b.name));
  return ok();
}

Result<std::shared_ptr<Api>> VerbRun::client() const {
  if (client_) return client_;
  TRY_ASSIGN(c, deps_->Client());
  client_ = c;
  return c;
}

Result<httpx::Response> VerbRun::call(Step step, Result<httpx::Response> sent) const {
  if (sent.has_value()) return sent;
  const std::string_view word = step.word();
  if (word.empty()) return fail(wrap(sent.error(), path_));
  return fail(wrap(sent.error(), fmt::format("{}: {}", path_, word)));
}

void VerbRun::sendsSecret(std::string_view text) const {
  sentSecret_ = true;
  holdsSecret(text);
}

void VerbRun::sendsSecret(const codec::Bytes& bytes) const { sendsSecret(std::string_view(bytes.data)); }

void VerbRun::sendsSecret(const std::map<std::string, std::string>& values) const {
  for (const auto& [key, value] : values) sendsSecret(value);
}

void VerbRun::holdsSecret(std::string_view text) const {
  if (const SentSecrets* sent = SentSecrets::from(ctx())) sent->add(text);
}

void VerbRun::holdsUrl(std::string_view url) const {
  if (const SentSecrets* sent = SentSecrets::from(ctx())) sent->addUrl(url);
}

const TextMask* VerbRun::mask() const { return textMaskOf(ctx()); }

Error VerbRun::emptyBody() const { return newError(path_ + ": empty response body"); }

Result<void> VerbRun::render(const output::Renderable& payload) const { return deps_->Output.Render(payload); }

Result<void> VerbRun::render(const output::Renderable& payload, const std::vector<std::string>& notices) const {
  for (const auto& line : notices) notice(line);
  return render(payload);
}

void VerbRun::notice(std::string_view line) const {
  deps_->Stderr << escapeControls(shown(line)) << "\n";
  // Whatever the run hands over to next (a child process writing to the
  // same descriptor) comes after the line.
  deps_->Stderr.flush();
}

void VerbRun::revealNotice(std::string_view label, std::string_view secret) const {
  deps_->Stderr << escapeControls(shown(label)) << escapeControls(secret) << "\n";
  deps_->Stderr.flush();
}

std::string VerbRun::shown(std::string_view line) const { return masked(line, mask()); }

VerbRun::VerbRun(const VerbRun&) = default;
VerbRun::VerbRun(VerbRun&&) noexcept = default;
VerbRun& VerbRun::operator=(const VerbRun&) = default;
VerbRun& VerbRun::operator=(VerbRun&&) noexcept = default;
VerbRun::~VerbRun() = default;

std::shared_ptr<const VerbRun> VerbRun::speakerFor(const Exchange& other) const {
  if (other.speaksAs.empty() || other.speaksAs == path_) return nullptr;
  return std::make_shared<const VerbRun>(withPath(std::string(other.speaksAs)));
}

VerbRun VerbRun::withPath(std::string path) const {
  VerbRun other(*this);
  other.path_ = std::move(path);
  return other;
}

// The declaration is held once: the use line, help line and argument rule
// move into the command's own (use, shortHelp, args), and verb() keeps the
// --yes rule and the exchange, which the run reads through its command.
VerbCommand::VerbCommand(Verb&& verb)
    : cli::Command(std::move(verb.use), std::move(verb.help)),
      verb_{.args = {},
            .destructive = std::move(verb.destructive),
            .exchange = std::move(verb.exchange),
            .flagFault = verb.flagFault} {
  args = std::move(verb.args);
  if (verb_.destructive.has_value()) {
    // Appended in place: a format call per destructive verb is a cost of
    // every start-up.
    shortHelp.append(" (requires --yes").append(verb_.destructive->after).append(")");
  }
}

std::unique_ptr<VerbCommand> newVerb(Verb&& verb) { return std::make_unique<VerbCommand>(std::move(verb)); }

std::unique_ptr<cli::Command> newFamilyGroup(std::string use, std::string shortHelp, std::string longHelp) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp), std::move(longHelp));
  cmd->args = cli::noArgs();
  return cmd;
}

// The steps are the command's own, and the run function only names this
// one: nothing captured, so giving each verb its run allocates nothing.
std::unique_ptr<cli::Command> runs(std::unique_ptr<VerbCommand> cmd, VerbFn fn) {
  cmd->steps_ = std::move(fn);
  cmd->run = &VerbCommand::runVerb;
  return cmd;
}

Result<void> VerbCommand::runVerb(cli::Command& c, const cli::Args& args) {
  auto deps = DepsFrom(&c);
  if (!deps) return fail(depsNotWired(c));
  // The declaration is the command's own, read where it runs: a run handed
  // to a command that declares none has no --yes rule to keep, so it fails.
  const auto* declared = dynamic_cast<const VerbCommand*>(&c);
  if (declared == nullptr)
    return failf("{}: internal error: a verb's run on a command that declares no verb", c.commandPathBelowRoot());
  const Verb& verb = declared->verb();
  VerbRun r(c, args, std::move(deps), &verb);
  if (verb.destructive.has_value()) {
    // The root's --yes as the command sees it.
    auto yes = r.cmd().getBool("yes");
    if (!yes.has_value() || !*yes)
      return fail(faultError(verb.destructive->fault, r.path() + ": refusing without --yes (destructive operation)"));
  }
  TRY(r.parseKinds());
  return declared->steps_(r);
}

Result<void> writeRaw(const VerbRun& r, std::string_view bytes) {
  TRY_CTX(writeOut(r.deps(), bytes), r.path() + ": write");
  return ok();
}

Result<void> renderOneTimeSecret(const VerbRun& r, const output::Renderable& record, std::string_view plaintext,
                                 std::size_t labelWidth, std::initializer_list<SecretBannerLine> lines) {
  // Handed over here on purpose, and nowhere else (the record's decoding
  // recorded the plaintext with the run's secrets).
  const output::Format format = r.deps().Output.Format();
  if (format == output::FormatJSON || format == output::FormatYAML) return r.render(record);
  TRY(writeOut(r.deps(), "# WARNING: this is the only time this plaintext will be displayed\n"));
  // Server text, escaped as in any text output: a plaintext of ordinary
  // characters comes out byte for byte.
  TRY(writeOut(r.deps(), fmt::format("{}\n", escapeControls(plaintext))));
  TRY(writeOut(r.deps(), "\n"));
  for (const SecretBannerLine& line : lines)
    TRY(writeOut(r.deps(), fmt::format("{:<{}}{}\n", line.label, labelWidth, escapeControls(line.value))));
  return ok();
}

}  // namespace ondrik::commands
