#include "cmd/ondrik/commands/frame.h"

#include "internal/platform/core/trim.h"

#include <ostream>

#include <fmt/format.h>

#include "cmd/ondrik/commands/frame_paging.h"
#include "cmd/ondrik/commands/frame_payload.h"
#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {
namespace {


// Lower case for matching against the families' ASCII sets: ASCII letters,
// and the Kelvin sign, whose lower case is the ASCII k.
std::string lowerForMatch(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t r = decodeRune(s, i, len);
    if (r >= 'A' && r <= 'Z') out += static_cast<char>(r - 'A' + 'a');
    else if (r == 0x212A) out += 'k';
    else out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

Error faultOf(Fault fault, std::string msg) {
  if (fault == Fault::InputValidation) return newInputValidationErrorText(std::move(msg));
  return newError(std::move(msg));
}

std::string_view stepWord(Step s) {
  switch (s) {
    case Step::Get: return "get";
    case Step::Post: return "post";
    case Step::Put: return "put";
    case Step::Patch: return "patch";
    case Step::Bare: break;
  }
  return "";
}

}  // namespace

std::string trimSpace(std::string_view s) { return std::string(ondrik::trimSpace(s)); }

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
  const std::string candidate =
      spec.match == EnumMatch::Normalised ? lowerForMatch(trimSpace(value)) : std::string(value);
  for (std::string_view v : spec.values)
    if (candidate == v) return candidate;
  return fail(faultOf(spec.fault, fmt::format("--{}: {} is not a valid {} (want {})", flag, quote(value), spec.what,
                                              fmt::join(spec.values, "|"))));
}

// --- Run -------------------------------------------------------------------

Run::Run(cli::Command& cmd, const cli::Args& args, std::shared_ptr<const Deps> deps)
    : cmd_(&cmd), args_(&args), deps_(std::move(deps)), path_(cmd.commandPathBelowRoot()) {}

Result<void> Run::requireYes(Fault fault) const {
  auto yes = cmd_->getBool("yes");
  if (yes.has_value() && *yes) return ok();
  return fail(faultOf(fault, path_ + ": refusing without --yes (destructive operation)"));
}

Result<codec::Uuid> Run::uuidArg(std::size_t i, std::string_view placeholder) const {
  return parseUuidArg(placeholder, arg(i));
}

Result<codec::Uuid> Run::uuidFlag(std::string_view flag, std::string_view value) const {
  return parseUuidFlag(flag, value);
}

Result<std::optional<codec::Uuid>> Run::optionalUuidFlag(std::string_view flag, std::string_view value) const {
  if (value.empty()) return std::optional<codec::Uuid>();
  TRY_ASSIGN(id, parseUuidFlag(flag, value));
  return std::optional<codec::Uuid>(id);
}

Result<codec::Uuid> Run::uuidFlagInput(std::string_view flag, std::string_view value) const {
  auto id = codec::Uuid::parse(value);
  if (!id.has_value())
    return fail(NewInputValidationError("{}: --{} must be a valid UUID: {}", path_, flag, id.error().text()));
  return *id;
}

Result<void> Run::requireOneOf(std::initializer_list<std::string_view> flags) const {
  std::vector<std::string> names;
  for (std::string_view f : flags) {
    if (given(f)) return ok();
    names.push_back(fmt::format("--{}", f));
  }
  return fail(NewInputValidationError("{}: at least one of {} must be set", path_, fmt::join(names, ", ")));
}

Result<std::shared_ptr<client::ClientInterface>> Run::client() const { return deps_->Client(true); }

Result<httpx::Response> Run::call(Step step, Result<httpx::Response> sent) const {
  if (sent.has_value()) return sent;
  const std::string_view word = stepWord(step);
  if (word.empty()) return fail(wrap(sent.error(), path_));
  return fail(wrap(sent.error(), fmt::format("{}: {}", path_, word)));
}

Error Run::emptyBody() const { return newError(path_ + ": empty response body"); }

Result<void> Run::render(const output::Renderable& payload) const { return deps_->Output->Render(payload); }

Result<void> Run::render(const output::Renderable& payload, const std::vector<std::string>& notices) const {
  for (const auto& line : notices) notice(line);
  return render(payload);
}

void Run::notice(std::string_view line) const {
  if (deps_->Stderr != nullptr) *deps_->Stderr << line << "\n";
}

// --- builders --------------------------------------------------------------

std::unique_ptr<cli::Command> newVerb(std::string use, std::string shortHelp, cli::ArgsFn args) {
  auto cmd = std::make_unique<cli::Command>(std::move(use), std::move(shortHelp));
  cmd->args = std::move(args);
  return cmd;
}

std::unique_ptr<cli::Command> runs(std::unique_ptr<cli::Command> cmd, VerbFn fn) {
  cmd->run = [fn = std::move(fn)](cli::Command& c, const cli::Args& args) -> Result<void> {
    auto deps = DepsFrom(&c);
    if (!deps) return fail(depsNotWired(c));
    Run r(c, args, std::move(deps));
    return fn(r);
  };
  return cmd;
}

// --- paging ----------------------------------------------------------------

PagingFlags addPagingFlags(cli::Command& cmd, bool withAll) {
  PagingFlags p;
  auto& f = cmd.flags();
  p.limit = &f.addInt("limit", 0, "maximum items per page (server default when zero)");
  p.cursor = &f.addString("cursor", "", "continuation token returned by a previous call's next_cursor");
  if (withAll) {
    p.all = &f.addBool("all", false, "follow next_cursor until exhausted (mutually exclusive with --cursor)");
    cmd.markMutuallyExclusive({"all", "cursor"});
  }
  return p;
}

// --- cells -----------------------------------------------------------------

std::string cellUuid(const codec::Uuid& id) { return id.str(); }

std::string cellUuid(const std::optional<codec::Uuid>& id, std::string_view absent) {
  return id.has_value() ? id->str() : std::string(absent);
}

std::string cellTime(const codec::Time& t) {
  // The same instant in UTC without its fraction of a second.
  return codec::Time(t.unixSeconds(), 0, 0).str();
}

std::string cellTime(const std::optional<codec::Time>& t, std::string_view absent) {
  return t.has_value() ? cellTime(*t) : std::string(absent);
}

std::string cellText(const std::optional<std::string>& s, std::string_view absent) {
  return s.has_value() ? *s : std::string(absent);
}

std::string cellInt(std::int64_t v) { return std::to_string(v); }

std::string cellBool(bool v) { return v ? "true" : "false"; }

}  // namespace ondrik::commands
