// logs: a LogQL query over a time window of a Domain's logs, proxied to the
// Domain's logs backend and printed as the backend's envelope. Flag faults
// here are input-validation errors.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

// Each verb speaks for itself ("logs query: parse response: ..."); an empty
// body is a parse failure.
constexpr BodyReader readLogsBody{"logs",
                                  {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}};

// The backend's status and body, verbatim: a backend error is still a
// successful run.
struct logsQueryTable {
  static std::vector<std::string> Headers() { return {"STATUS_CODE", "BODY"}; }
  static output::Row Row(const client::LogsQueryResult& l) { return {cellInt(l.StatusCode), l.Body}; }
};

using logsQueryPayload = recordPayload<client::LogsQueryResult, logsQueryTable>;

std::unique_ptr<cli::Command> newLogsQueryCmd() {
  auto cmd = newVerb({.use = "query",
                      .help = "Evaluate a LogQL query against a Domain over a time window",
                      .exchange = Exchange{.step = Step::Get, .reader = readLogsBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addRequiredString(*cmd, "domain", "target Domain UUID", Kind::Uuid);
  auto query = addRequiredString(*cmd, "query", "LogQL expression to evaluate");
  auto from = addRequiredString(*cmd, "from", "inclusive lower bound of the query window (RFC3339)", Kind::Time);
  auto to = addRequiredString(*cmd, "to", "inclusive upper bound of the query window (RFC3339)", Kind::Time);
  auto& f = cmd->flags();
  auto limit = f.addInt("limit", 0, "maximum number of log lines to return; clamped server-side");
  auto direction =
      withChoices(f.addString("direction", "", "scan order: backward (newest first) or forward (oldest first)"),
                  enumValues<client::QueryDomainLogsParamsDirection>());
  // Parsed after --direction.
  auto node =
      parsedByRun(f.addString("node-id", "", "optional Node UUID to scope the query to a single Node", Kind::Uuid));
  return runs(std::move(cmd), [domain, query, from, to, limit, direction, node](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // The window is the server's to judge: --from after --to is sent as given.
    client::QueryDomainLogsParams params;
    params.Query = *query;
    params.Start = r.time(from);
    params.End = r.time(to);
    setIfGiven(limit, params.Limit);  // any given value, 0 and negatives too
    if (!direction->empty()) {
      // Exact: no trimming or case folding.
      if (*direction != "backward" && *direction != "forward")
        return fail(
            NewInputValidationError("{}: --direction must be one of backward, forward: {}", r.path(), quote(*direction)));
      params.Direction = client::QueryDomainLogsParamsDirection(*direction);
    }
    TRY_ASSIGN(nodeId, r.parseOptionalUuid(node));
    params.NodeId = nodeId;
    return r.exchange(&client::DomainsApi::QueryDomainLogs, domainId, &params).render<logsQueryPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewLogsCmd() {
  return withVerbs(newFamilyGroup("logs", "Query a Domain's logs over a time window",
                                  "Evaluate a LogQL query over a time window of a Domain's logs; the control\n"
                                  "plane proxies it to the Domain's logs backend.\n\n"
                                  "The backend's response envelope is surfaced unchanged, typed as status_code\n"
                                  "and body in json and yaml output."),
                   newLogsQueryCmd());
}

}  // namespace ondrik::commands
