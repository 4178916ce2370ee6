// alert: a Domain's stored alert rules. The platform stores and serves them
// as configuration and never evaluates them, so a stored rule never fires on
// its own. Flag faults here are input-validation errors.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

// Decoded under the verb ("alert get: parse response: ..."), so an empty body
// with the accepted status is a parse failure.
constexpr BodyReader readAlertBody{"alert", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};

// The cells follow the order of alertRuleTable::Headers by position alone, seven of each. A column
// added, dropped or moved here needs the same change there, or values print under the wrong
// heading.
output::Row alertRuleRow(const client::AlertRule& a) {
  return {a.Name, a.Signal, a.Comparator.str(), formatG(a.Threshold), a.Severity.str(), cellBool(a.Enabled),
          cellUuid(a.Id)};
}

// Shared by the single-record and the list payload below, so a rule shows the same columns whether
// it comes from list, get, create or update. A change of columns reaches those four verbs at once.
struct alertRuleTable {
  static std::vector<std::string> Headers() {
    return {"NAME", "SIGNAL", "COMPARATOR", "THRESHOLD", "SEVERITY", "ENABLED", "ID"};
  }
  static constexpr auto Row = alertRuleRow;
};

using alertRulePayload = recordPayload<client::AlertRule, alertRuleTable>;
using alertRuleListPayload = listPayload<client::AlertRuleList, alertRuleTable>;

// Create and update both declare --comparator with this spec, so the two accept the same words.
// Its fault is the one the verbs set as flagFault, which keeps a bad value in the same error class
// as the other flag faults.
const EnumSpec kComparator{"crossing direction", enumValues<client::AlertComparator>(), EnumMatch::Normalised,
                          Fault::InputValidation};
// The values are listed by hand, mildest first, to set the order shown in the help. A severity
// added to the client does not appear here by itself.
const EnumSpec kSeverity{"severity",
                         enumValues(inHelpOrder({client::AlertSeverityInfo, client::AlertSeverityWarning,
                                                 client::AlertSeverityCritical})),
                         EnumMatch::Normalised, Fault::InputValidation};

// A value outside kComparator's set returns the parse error before a client value exists. What
// comes back is the spec's form of the word, not the raw flag text, so callers must not build the
// comparator from the flag directly.
Result<client::AlertComparator> parseAlertComparator(const EnumFlag& flag) {
  TRY_ASSIGN(v, flag.parse());
  return client::AlertComparator(v);
}

// Same path as parseAlertComparator, with the set and error wording of kSeverity.
Result<client::AlertSeverity> parseAlertSeverity(const EnumFlag& flag) {
  TRY_ASSIGN(v, flag.parse());
  return client::AlertSeverity(v);
}

// --domain, declared first on every verb; --id right after it.
cli::StringFlag addDomainFlag(cli::Command& cmd) {
  // The parser checks this one, since no parsedByRun marks it. That is why the run functions can
  // read it with r.uuid, which has no error to return.
  return addRequiredString(cmd, "domain", "target Domain UUID", Kind::Uuid);
}
cli::StringFlag addRuleFlag(cli::Command& cmd) { return addRequiredString(cmd, "id", "alert rule UUID", Kind::Uuid); }

// Both ids have the same type, so swapping them would still compile. Naming them keeps the domain
// first and the rule second, as the client operations take them.
struct RuleRef {
  codec::Uuid domain;
  codec::Uuid rule;
};

// Takes flags that were declared required and of Kind::Uuid, as addDomainFlag and addRuleFlag do.
// It has no way to report a missing or malformed id.
RuleRef ruleRef(const VerbRun& r, const cli::StringFlag& domain, const cli::StringFlag& id) {
  return RuleRef{r.uuid(domain), r.uuid(id)};
}

std::unique_ptr<cli::Command> newAlertListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List a Domain's stored alert rules",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readAlertBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent, LimitSent::WhenGiven);
  // The flag handles are captured by value because the run function outlives this builder. Flags
  // must be declared before this line: cmd is moved from here and is null afterwards.
  return runs(std::move(cmd), [domain, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // Fetches one page for the cursor it is handed. It borrows r, paging and domainId by
    // reference, so it must not be kept beyond this call.
    return renderList<alertRuleListPayload>(r, paging, [&r, &paging, &domainId](const std::string& cursor) {
      // Built afresh for each page, so nothing set for one request carries over into the next. The
      // Domain is the same throughout and the cursor is what moves the listing on.
      client::ListAlertRulesParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::DomainsApi::ListAlertRules, domainId, &params).page<client::AlertRuleList>();
    });
  });
}

std::unique_ptr<cli::Command> newAlertGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Get a stored alert rule by ID",
                      .exchange = Exchange{.reader = readAlertBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  auto id = addRuleFlag(*cmd);
  return runs(std::move(cmd), [domain, id](VerbRun& r) -> Result<void> {
    const RuleRef ref = ruleRef(r, domain, id);
    return r.exchange(&client::DomainsApi::GetAlertRule, ref.domain, ref.rule).render<alertRulePayload>();
  });
}

std::unique_ptr<cli::Command> newAlertCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Store a new alert rule on a Domain",
                      .exchange = Exchange{.step = Step::Post, .reader = readAlertBody, .accepted = 201},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  auto& f = cmd->flags();
  auto name = addRequiredString(*cmd, "name", "Domain-unique logical name");
  auto signal =
      addRequiredString(*cmd, "signal", "metric or log series expression recorded as the watched signal");
  // addEnumString alone declares an optional flag, which is how update uses it. The requiredFlag
  // wrapper is what makes create insist on it, and the same goes for --severity.
  auto comparator = requiredFlag(
      *cmd, addEnumString(f, "comparator", "crossing direction recorded against the threshold", kComparator));
  // The 0 is no fallback here: the flag is required, so leaving it out is refused and does not
  // store a threshold of 0.
  auto threshold = requiredFlag(*cmd, f.addFloat64("threshold", 0, "finite value the signal is recorded against"));
  auto severity = requiredFlag(*cmd, addEnumString(f, "severity", "recorded severity classification", kSeverity));
  // This flag has three outcomes: --enabled sends true, --enabled=false sends false, and leaving
  // it out sends no field. The false given here as default must therefore not be copied into the
  // body unconditionally.
  auto enabled = f.addBool("enabled", false,
                           "record the rule as enabled (stored configuration only; defaults to enabled server-side "
                           "when unset)");
  return runs(std::move(cmd), [domain, name, signal, comparator, threshold, severity, enabled](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    client::AlertRuleCreate body;
    // Both words are parsed before the body is filled or a request is made. The comparator goes
    // first, so if both are bad its error is the one returned.
    TRY_ASSIGN(cmp, parseAlertComparator(comparator));
    TRY_ASSIGN(sev, parseAlertSeverity(severity));
    body.Comparator = cmp;
    body.Severity = sev;
    body.Name = *name;
    body.Signal = *signal;
    // A NaN or an infinity cannot be written as JSON: the request fails
    // before it is sent.
    body.Threshold = *threshold;
    setIfGiven(enabled, body.Enabled);  // left out: the server chooses
    return r.exchange(&client::DomainsApi::CreateAlertRule, domainId, body).render<alertRulePayload>();
  });
}

std::unique_ptr<cli::Command> newAlertUpdateCmd() {
  auto cmd = newVerb({.use = "update",
                      .help = "Update a stored alert rule's mutable fields",
                      .exchange = Exchange{.step = Step::Patch, .reader = readAlertBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  auto id = addRuleFlag(*cmd);
  auto& f = cmd->flags();
  auto name = f.addString("name", "", "new Domain-unique logical name");
  auto signal = f.addString("signal", "", "new watched signal expression");
  // Left optional, as are the other field flags of this verb; --domain and --id alone are
  // required, since they address the rule.
  auto comparator =
      addEnumString(f, "comparator", "new crossing direction recorded against the threshold", kComparator);
  // A typed 0 and the default 0 look alike by value, so presence has to decide. With --threshold 0
  // the body carries 0; without the flag it carries no threshold and the request does not mention
  // it.
  auto threshold = f.addFloat64("threshold", 0, "new finite threshold value");
  auto severity = addEnumString(f, "severity", "new recorded severity classification", kSeverity);
  auto enabled = f.addBool("enabled", false, "new enabled flag (stored configuration only)");
  return runs(std::move(cmd),
              [domain, id, name, signal, comparator, threshold, severity, enabled](VerbRun& r) -> Result<void> {
                const RuleRef ref = ruleRef(r, domain, id);
                // Only the given flags, empty or zero values too; with none
                // the empty object still goes out.
                client::AlertRuleUpdate body;
                setIfGiven(name, body.Name);
                setIfGiven(signal, body.Signal);
                // Tested by presence, not by content: --comparator "" counts as given and goes to
                // the parser instead of being skipped. Without the test, an omitted flag would be
                // parsed too. The value needs its own branch because parsing can fail, which
                // setIfGiven has no way to return.
                if (comparator.given()) {
                  TRY_ASSIGN(cmp, parseAlertComparator(comparator));
                  body.Comparator = cmp;
                }
                setIfGiven(threshold, body.Threshold);
                // Runs after the comparator, so of two bad words the comparator's is reported. An
                // error here returns before the exchange, so no part of the update is sent.
                if (severity.given()) {
                  TRY_ASSIGN(sev, parseAlertSeverity(severity));
                  body.Severity = sev;
                }
                setIfGiven(enabled, body.Enabled);
                return r.exchange(&client::DomainsApi::UpdateAlertRule, ref.domain, ref.rule, body)
                    .render<alertRulePayload>();
              });
}

std::unique_ptr<cli::Command> newAlertDeleteCmd() {
  // Success is a 204, which has no body, so the exchange reads just the status and there is no
  // payload type to name.
  auto cmd = newVerb({.use = "delete",
                      .help = "Delete a stored alert rule",
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readAlertBody, .accepted = 204, .reads = Reads::Status},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  auto id = addRuleFlag(*cmd);
  return runs(std::move(cmd), [domain, id](VerbRun& r) -> Result<void> {
    const RuleRef ref = ruleRef(r, domain, id);
    // Ends in discard, not render: the outcome is passed on and no rule is printed.
    return r.exchange(&client::DomainsApi::DeleteAlertRule, ref.domain, ref.rule).discard();
  });
}

}  // namespace

// The help text is written by hand and repeats the verbs passed below it. A verb added or removed
// must be changed in both places, as nothing checks one against the other.
std::unique_ptr<cli::Command> NewAlertCmd() {
  return withVerbs(
      newFamilyGroup("alert", "Manage a Domain's stored alert rules",
                     "Manage the alert rules stored on a Domain. The rules are managed configuration:\n"
                     "the platform records and serves them but does not evaluate them, so a stored\n"
                     "rule never fires on its own.\n\n"
                     "  list     GET    /v1/domains/{domainId}/alert-rules\n"
                     "  get      GET    /v1/domains/{domainId}/alert-rules/{alertRuleId}\n"
                     "  create   POST   /v1/domains/{domainId}/alert-rules\n"
                     "  update   PATCH  /v1/domains/{domainId}/alert-rules/{alertRuleId}\n"
                     "  delete   DELETE /v1/domains/{domainId}/alert-rules/{alertRuleId}"),
      newAlertListCmd(), newAlertGetCmd(), newAlertCreateCmd(), newAlertUpdateCmd(), newAlertDeleteCmd());
}

}  // namespace ondrik::commands
