// metrics: a PromQL query proxied to a Domain's metrics backend, printed as
// the backend's envelope, and the Domain's capacity snapshot. Flag faults
// here are input-validation errors.
#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

// Each verb speaks for itself ("metrics capacity: parse response: ..."); an
// empty body is a parse failure.
constexpr BodyReader readMetricsBody{
    "metrics", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}};

// The backend's status and body, verbatim: a backend error is still a
// successful run.
struct metricsQueryTable {
  static std::vector<std::string> Headers() { return {"STATUS_CODE", "BODY"}; }
  // Two cells, in Headers order. The status is the one carried inside the decoded record, not that
  // of the control plane's own answer.
  static output::Row Row(const client::MetricsQueryResult& m) { return {cellInt(m.StatusCode), m.Body}; }
};

// Cells follow the order of capacityTable's headers. Used, Target and Ratio go through the same
// formatting, and Ratio is taken from the reading as it came; nothing here recomputes it from the
// other two.
output::Row capacityDimensionRow(const client::DomainCapacityDimensionReading& d) {
  return {d.Dimension.str(), formatG(d.Used, 32), formatG(d.Target, 32), formatG(d.Ratio, 32), d.Unit.str()};
}

struct capacityTable {
  static std::vector<std::string> Headers() { return {"DIMENSION", "USED", "TARGET", "RATIO", "UNIT"}; }
  // A constant that points to the free function, so a call written capacityTable::Row(d) reads the
  // same as one to metricsQueryTable's static function.
  static constexpr auto Row = capacityDimensionRow;
};

using metricsQueryPayload = recordPayload<client::MetricsQueryResult, metricsQueryTable>;
using capacitySnapshotPayload =
    listPayload<client::DomainCapacitySnapshot, capacityTable, &client::DomainCapacitySnapshot::Dimensions>;

// Both verbs take the flag from here, which keeps its name, help text and UUID kind the same for
// the two. The handle is read later, in the verb's run.
cli::StringFlag addDomainFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "domain", "target Domain UUID", Kind::Uuid);
}

std::unique_ptr<cli::Command> newMetricsQueryCmd() {
  auto cmd = newVerb({.use = "query",
                      .help = "Evaluate a PromQL instant or range query against a Domain",
                      .exchange = Exchange{.step = Step::Post, .reader = readMetricsBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  auto query = addRequiredString(*cmd, "query", "PromQL expression to evaluate");
  auto& f = cmd->flags();
  // The default is an empty string, which is no RFC3339 time, so the optional typed flags are
  // wrapped here and read below through r.optionalTime or r.optionalUuid, not through r.uuid as
  // the required domain is.
  auto instant = emptyMeansUnset(f.addString("time", "",
                                             "evaluation instant for an instant query (RFC3339); when set, range "
                                             "flags are ignored server-side",
                                             Kind::Time));
  auto start =
      emptyMeansUnset(f.addString("start", "", "inclusive lower bound of a range query window (RFC3339)", Kind::Time));
  auto end =
      emptyMeansUnset(f.addString("end", "", "inclusive upper bound of a range query window (RFC3339)", Kind::Time));
  // Declared without a kind, unlike the time flags: the text is not parsed as a duration here, so
  // 5m goes into the request as the string 5m.
  auto step = f.addString("step", "", "range query resolution step duration (for example 30s, 5m)");
  auto node = emptyMeansUnset(
      f.addString("node-id", "", "optional Node UUID to scope the query to a single Node", Kind::Uuid));
  return runs(std::move(cmd), [domain, query, instant, start, end, step, node](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // Whatever is given is sent: the server tells an instant from a range query.
    client::QueryDomainMetricsParams params;
    params.Query = *query;
    // No combination is refused: with --time and --start given but not --end, Time and Start are
    // both set and End stays unset.
    params.Time = r.optionalTime(instant);
    params.Start = r.optionalTime(start);
    params.End = r.optionalTime(end);
    // Empty is the flag's default, so an omitted --step and one given as an empty string both
    // leave Step unset.
    if (!step->empty()) params.Step = *step;
    params.NodeId = r.optionalUuid(node);
    // params is a local passed by address; the chain has to reach render within this statement,
    // while it still exists.
    return r.exchange(&client::DomainsApi::QueryDomainMetrics, domainId, &params).render<metricsQueryPayload>();
  });
}

std::unique_ptr<cli::Command> newMetricsCapacityCmd() {
  auto cmd = newVerb({.use = "capacity",
                      .help = "Read the per-Domain capacity snapshot",
                      .exchange = Exchange{.step = Step::Get, .reader = readMetricsBody},
                      .flagFault = Fault::InputValidation});
  auto domain = addDomainFlag(*cmd);
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // The table is built from the snapshot's Dimensions, the member named in
    // capacitySnapshotPayload, with one row for each reading.
    return r.exchange(&client::DomainsApi::GetDomainCapacity, domainId).render<capacitySnapshotPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewMetricsCmd() {
  return withVerbs(newFamilyGroup("metrics", "Query a Domain's metrics and read its capacity snapshot",
                                  "Two read surfaces of a Domain:\n\n"
                                  "  query      a PromQL instant or range query, proxied to the Domain's metrics\n"
                                  "             backend\n"
                                  "  capacity   the per-Domain capacity snapshot, one reading per dimension\n\n"
                                  "query surfaces the backend's response envelope unchanged, typed as status_code\n"
                                  "and body in json and yaml output."),
                   newMetricsQueryCmd(), newMetricsCapacityCmd());
}

}  // namespace ondrik::commands
