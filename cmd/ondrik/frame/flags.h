// The flag rules of the frame: UUID and enumerated flags, required flags
// and their help, the checks a run function makes of its flags, and the
// fault (exit 1 or 2) each family gives a local check.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/cli/command.h"
#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// A flag's kind, declared with it: f.addString("node", "", "target Node UUID", Kind::Uuid).
using Kind = cli::ValueKind;

// Whether a local fault is a plain error (exit 1) or an input-validation
// error (exit 2); each family says which.
enum class Fault { Plain, InputValidation };

// The error of a local fault: plain or input validation.
Error faultError(Fault fault, std::string msg);

// ---------------------------------------------------------------------------
// Local checks usable without a run (list fetches, shared helpers).

// "--domain: <parser error>" (plain).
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

// What a value outside the set gets, quoting the value as typed.
enum class OutsideSet {
  NotValid,      // "--kind: \"x\" is not a valid bootstrap token kind (want node|bridge)"
  Unknown,       // "--status \"x\": unknown approval state"
  LeftToServer,  // nothing here: the value is sent as typed and the server judges it
};

// How a flag's help lists the set after its usage.
enum class ValuesInHelp {
  AfterColon,        // "crossing direction: gt|gte|lt|lte"
  InParentheses,     // "filter by aggregate status (pending|ack|...)"
  AfterColonSpaced,  // "OAuth2 grant type: client_credentials | urn:..."
};

struct EnumSpec {
  std::string_view what;                 // "bootstrap token kind"
  std::vector<std::string_view> values;  // in the order the help and the message list them
  EnumMatch match = EnumMatch::Normalised;
  Fault fault = Fault::Plain;
  std::vector<EnumAlias> aliases = {};   // accepted, never listed
  OutsideSet outside = OutsideSet::NotValid;
  ValuesInHelp help = ValuesInHelp::AfterColon;
};

// An EnumSpec's values taken from the API's enumeration E (generated from
// the API document), whose members are what the flag sends: every member in
// the document's order,
//   .values = enumValues<client::AlertComparator>()
// or, where the help lists them otherwise, every member in that order,
//   .values = enumValues(inHelpOrder({client::AlertSeverityInfo, client::AlertSeverityWarning,
//                                     client::AlertSeverityCritical}))
// which fails to compile unless it names each member of E once.
template <class E>
std::vector<std::string_view> enumValues() {
  return {std::begin(E::Members), std::end(E::Members)};
}
template <std::size_t N>
std::vector<std::string_view> enumValues(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}
template <class E, std::size_t N>
consteval std::array<std::string_view, N> inHelpOrder(const codec::EnumConstant<E> (&members)[N]) {
  static_assert(N == std::size(E::Members), "every member of the enumeration, each once");
  std::array<std::string_view, N> values{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (members[j].value == members[i].value) throw "a member of the enumeration named twice";
    values[i] = members[i].value;
  }
  return values;
}

// The value to send, or the EnumSpec's refusal of a value outside the set.
[[nodiscard]] Result<std::string> parseEnumFlag(std::string_view flag, std::string_view value, const EnumSpec& spec);

// ---------------------------------------------------------------------------
// Flags declared with their rules: what a flag's help says of its rule and
// the rule itself come from one declaration.

// A string flag taking one of a set of values, declared with the set
// (addEnumString), whether checked here or left to the server: its help is
// the usage and the values as the EnumSpec lists them ("crossing direction:
// gt|gte|lt|lte"), and parse() checks a value against the same set.
class EnumFlag : public cli::StringFlag {
 public:
  EnumFlag(cli::StringFlag flag, EnumSpec spec) : cli::StringFlag(flag), spec_(std::move(spec)) {}
  const EnumSpec& spec() const { return spec_; }
  // The value to send, or parseEnumFlag's error.
  [[nodiscard]] Result<std::string> parse() const { return parseEnumFlag(name(), **this, spec_); }

 private:
  EnumSpec spec_;
};
EnumFlag addEnumString(cli::FlagSet& flags, std::string_view name, std::string_view usage, EnumSpec spec);

// A string flag of a set that its run checks in words of its own: the set
// declared for whoever reads the tree, the help and the check as they are.
//   auto direction = withChoices(f.addString("direction", "", "scan order: ..."),
//                                enumValues<client::QueryDomainLogsParamsDirection>());
template <class F>
F withChoices(F flag, const std::vector<std::string_view>& values) {
  flag.flag().setChoices({values.begin(), values.end()});
  return flag;
}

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
// The same for a string flag declared here, of the kind given.
cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage,
                                  const Required& rule = {});
cli::StringFlag addRequiredString(cli::Command& cmd, std::string_view name, std::string_view usage, Kind kind,
                                  const Required& rule = {});

// The value of another flag under which a flag is required.
struct RequiredWhen {
  cli::FlagName flag;      // source
  std::string_view value;  // "idp"
};

namespace detail {
void declareRequiredWhen(cli::Flag& flag, const RequiredWhen& rule);
}  // namespace detail

// A flag required only while another flag holds one value, a rule the
// server judges: the help ends in " (required when --source=idp)", the
// condition named from the other flag's declaration, and the flag is sent
// whenever given, whatever the other holds; a request without it is the
// server's to refuse.
//   auto binding = requiredWhen(f.addString("idp-binding", "", "IdP binding UUID"), {source, "idp"});
template <class F>
F requiredWhen(F flag, const RequiredWhen& rule) {
  detail::declareRequiredWhen(flag.flag(), rule);
  return flag;
}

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

// Puts the flag's value into `field` when the flag was given (an empty
// value too): the sparse updates' rule.
template <class V, class T>
void setIfGiven(const cli::FlagRef<V>& flag, std::optional<T>& field) {
  if (flag.given()) field = T(*flag);
}

// A problem built here, with no response behind it, that the exit-status
// policy handles like the server's own: Status, Title, Code and Detail.
Error localAPIError(int status, std::string title, std::string code, std::string detail);

// The frame parses each given UUID and time flag by its declared kind before
// the run (VerbRun::uuid, VerbRun::time). A flag whose empty value means "not
// given" is parsed only when not empty:
//   auto node = emptyMeansUnset(f.addString("node-id", "", "optional Node UUID", Kind::Uuid));
template <class F>
F emptyMeansUnset(F flag) {
  flag.flag().setKindCheck(cli::KindCheck::WhenNotEmpty);
  return flag;
}
// A UUID flag the run parses where it reads it: after a check of its own
// that comes first (VerbRun::parseUuid), or in words of its own.
template <class F>
F parsedByRun(F flag) {
  flag.flag().setKindCheck(cli::KindCheck::ByRun);
  return flag;
}

}  // namespace ondrik::commands
