/*
 * Declares flags together with their rules and checks the values given to them. The declaring
 * functions write a rule into the flag's help and, where the parser can enforce it, register it on
 * the command. The checking functions run later, inside a verb, and return either the value to
 * send or an error whose kind decides the exit status. An enumerated flag carries its set from
 * declaration to check, so the help and the refusal list the same values.
 */
#include "cmd/ondrik/frame/flags.h"

#include <fmt/format.h>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/core/lower.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"

namespace ondrik::commands {

Error faultError(Fault fault, std::string msg) {
  // The text goes in as an argument to "{}", so braces in a value quoted from the command line are
  // not read as format fields.
  if (fault == Fault::InputValidation) return NewInputValidationError("{}", msg);
  return newError(std::move(msg));
}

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
  // This comes before any trimming or lower-casing, so the value goes out exactly as typed
  // whatever spec.match says.
  if (spec.outside == OutsideSet::LeftToServer) return std::string(value);
  std::string candidate;
  switch (spec.match) {
    case EnumMatch::Normalised: candidate = lowerText(trimSpace(value)); break;
    case EnumMatch::Trimmed: candidate = std::string(trimSpace(value)); break;
    case EnumMatch::Exact: candidate = std::string(value); break;
  }
  // Only the typed value is normalised, not the set. Under Normalised, " GTE " becomes "gte" and
  // matches a listed "gte", but an entry or alias written with capitals could not match.
  for (std::string_view v : spec.values)
    if (candidate == v) return candidate;
  for (const EnumAlias& a : spec.aliases)
    if (candidate == a.alias) return std::string(a.value);
  // Both refusals quote the value as typed rather than the candidate, so users see their own text.
  if (spec.outside == OutsideSet::Unknown)
    return fail(faultError(spec.fault, fmt::format("--{} {}: unknown {}", flag, quote(value), spec.what)));
  return fail(faultError(spec.fault, fmt::format("--{}: {} is not a valid {} (want {})", flag, quote(value), spec.what,
                                              fmt::join(spec.values, "|"))));
}

// Status and Code both steer the exit status in exitCodeForAPIError: unless the problem counts as
// a relation-based denial, 409 with "already_pending" ends in 0, while 409 with an unnamed code
// ends in 1.
Error localAPIError(int status, std::string title, std::string code, std::string detail) {
  auto problem = std::make_shared<output::APIError>();
  problem->Status = status;
  problem->Title = std::move(title);
  problem->Code = std::move(code);
  problem->Detail = std::move(detail);
  return output::toError(std::move(problem));
}

void detail::declareRequired(cli::Command& cmd, cli::Flag& flag, const Required& rule) {
  flag.setUsage(fmt::format("{} ({}required{})", flag.usage(), rule.before, rule.after));
  flag.setRequired();
  // A flag checked by the run is marked required but not registered with the parser, so its verb
  // has to call requireNonEmpty or make a check of its own.
  if (rule.by == CheckedBy::Parser) cmd.markRequired(std::string_view(flag.name()));
}

// Only the help changes: the flag is not marked required, and the condition is not tested here.
void detail::declareRequiredWhen(cli::Flag& flag, const RequiredWhen& rule) {
  flag.setUsage(fmt::format("{} (required when --{}={})", flag.usage(), rule.flag.str(), rule.value));
}

cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage,
                                  const Required& rule) {
  return addRequiredString(cmd, name, usage, Kind::Text, rule);
}

cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage, Kind kind,
                                  const Required& rule) {
  return requiredFlag(cmd, cmd.flags().addString(name, "", usage, kind), rule);
}

cli::StringFlag addProjectIdFlag(cli::Command& cmd, const Required& rule) {
  return addRequiredString(cmd, "project-id", "owning Project UUID", Kind::Uuid, rule);
}

cli::StringFlag addDomainIdFlag(cli::Command& cmd, const Required& rule) {
  return addRequiredString(cmd, "domain-id", "owning Domain UUID", Kind::Uuid, rule);
}

EnumFlag addEnumString(cli::FlagSet& flags, std::string_view name, std::string_view usage, EnumSpec spec) {
  std::string help;
  switch (spec.help) {
    case ValuesInHelp::AfterColon: help = fmt::format("{}: {}", usage, fmt::join(spec.values, "|")); break;
    case ValuesInHelp::InParentheses: help = fmt::format("{} ({})", usage, fmt::join(spec.values, "|")); break;
    case ValuesInHelp::AfterColonSpaced: help = fmt::format("{}: {}", usage, fmt::join(spec.values, " | ")); break;
  }
  // The help is built before this line because spec is moved from here; afterwards the set is read
  // through flag.spec(). The set holds string views, so the text behind them must outlive the
  // flag.
  EnumFlag flag(flags.addString(name, "", help), std::move(spec));
  // A set the server judges is free text here, whatever the help lists.
  if (flag.spec().outside != OutsideSet::LeftToServer)
    flag.flag().setChoices({flag.spec().values.begin(), flag.spec().values.end()});
  return flag;
}

Result<void> requireNonEmpty(std::initializer_list<cli::StringFlag> flags, std::string_view context) {
  for (const cli::StringFlag& f : flags) {
    // Flags are tested in the order listed and the first empty one is reported alone. A value of
    // blanks only counts as filled.
    if (!f->empty()) continue;
    if (context.empty()) return fail(NewInputValidationError("--{} is required", f.name()));
    return fail(NewInputValidationError("{}: --{} is required", context, f.name()));
  }
  return ok();
}

}  // namespace ondrik::commands
