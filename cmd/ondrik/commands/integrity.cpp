// integrity: triage the integrity violations that Nodes report: list them,
// find one by identifier, and acknowledge one with an audited reason.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_integrity_violations.gen.h"

namespace ondrik::commands {
namespace {

// Builds the `integrity` command family, three verbs over one generated API. The list and get
// verbs both read the violations list endpoint: list sends the caller's filters and pages through
// the answer, while get searches the pages for one id. The acknowledge verb posts a reason for one
// id and prints the record that comes back. Each builder declares its verb, adds its flags and
// hands a lambda to `runs`; the request is made later, inside that lambda, so the flag handles are
// captured by value. All three print through the same row function.
constexpr BodyReader readIntegrityBody{"integrity"};

// The most list pages that `integrity get` reads.
constexpr std::size_t integrityGetScanPageCap = 1000;

// The filters are matched exactly, without trimming or case folding.
const EnumSpec kViolationKind{.what = "integrity-violation kind",
                              .values = enumValues<client::IntegrityViolationKind>(),
                              .match = EnumMatch::Exact,
                              .fault = Fault::InputValidation,
                              .outside = OutsideSet::Unknown};
// The statuses are listed by hand to fix their order in the help text, from open to resolved,
// while the kinds above come straight from the enum. A status added to the API must be added here
// too.
const EnumSpec kViolationStatus{.what = "integrity-violation status",
                                .values = enumValues(inHelpOrder({client::IntegrityViolationStatusOpen,
                                                                  client::IntegrityViolationStatusAcknowledged,
                                                                  client::IntegrityViolationStatusResolved})),
                                .match = EnumMatch::Exact,
                                .fault = Fault::InputValidation,
                                .outside = OutsideSet::Unknown};

// Cells are matched to Headers by position alone: seven cells for seven titles. Add, drop or move
// a column in both places together.
output::Row integrityRow(const client::IntegrityViolationRow& v) {
  return {cellUuid(v.Id),       cellUuid(v.DomainId), cellUuid(v.NodeId),     v.Kind.str(),
          v.ArtifactId,         v.Status.str(),       cellTime(v.DetectedAt)};
}

// Shared by the record and the list payload, so one violation prints under the same columns as a
// page of them.
struct integrityTable {
  static std::vector<std::string> Headers() {
    return {"ID", "DOMAIN_ID", "NODE_ID", "KIND", "ARTIFACT_ID", "STATUS", "DETECTED_AT"};
  }
  // Holds a pointer to the free function, so Row(v) can be called just like a static member
  // function.
  static constexpr auto Row = integrityRow;
};

using integrityRowPayload = recordPayload<client::IntegrityViolationRow, integrityTable>;
using integrityListPayload = listPayload<client::IntegrityViolationList, integrityTable>;

std::unique_ptr<cli::Command> newIntegrityListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List integrity violations visible to the caller",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readIntegrityBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto& f = cmd->flags();
  // The three id filters default to the empty string, and an empty value given on the command line
  // counts as no filter.
  auto domain = emptyMeansUnset(f.addString("domain-id", "", "optional owning-Domain UUID filter", Kind::Uuid));
  auto project = emptyMeansUnset(f.addString("project-id", "", "optional Project UUID filter", Kind::Uuid));
  auto node = emptyMeansUnset(f.addString("node-id", "", "optional reporting Node UUID filter", Kind::Uuid));
  auto kind = addEnumString(f, "kind", "violation-kind filter", kViolationKind);
  auto status = addEnumString(f, "status", "lifecycle filter", kViolationStatus);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  // The handles are copied into the lambda because this builder has returned by the time the verb
  // runs.
  return runs(std::move(cmd), [domain, project, node, kind, status, paging](VerbRun& r) -> Result<void> {
    client::ListIntegrityViolationsParams params;
    // These calls return a plain optional and have no error to pass on; an absent filter stays
    // nullopt and its parameter stays unset.
    const std::optional<codec::Uuid> domainId = r.optionalUuid(domain);
    const std::optional<codec::Uuid> projectId = r.optionalUuid(project);
    const std::optional<codec::Uuid> nodeId = r.optionalUuid(node);
    params.DomainId = domainId;
    params.ProjectId = projectId;
    params.NodeId = nodeId;
    // An empty --kind means no filter and is not parsed. Any other text must parse, or the run
    // ends here before a request is sent.
    if (!kind->empty()) {
      TRY_ASSIGN(k, kind.parse());
      params.Kind = client::IntegrityViolationKind(k);
    }
    // Checked after the kind, so when both filters are wrong the error names the kind.
    if (!status->empty()) {
      TRY_ASSIGN(s, status.parse());
      params.Status = client::IntegrityViolationStatus(s);
    }
    // The fetch function refers to locals of this run, so it must not be called after renderList
    // returns.
    return renderList<integrityListPayload>(r, paging, [&r, &paging, &params](const std::string& cursor) {
      // Each page starts from a fresh copy of the filters and then gets its own limit and cursor,
      // so nothing set for one page leaks into the next.
      client::ListIntegrityViolationsParams page = params;
      setPaging(page, paging.sentLimit(), cursor);
      return r.exchange(&client::IntegrityViolationsApi::ListIntegrityViolations, &page)
          .page<client::IntegrityViolationList>();
    });
  });
}

std::unique_ptr<cli::Command> newIntegrityGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get an integrity violation by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readIntegrityBody, .reads = Reads::Page}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // The argument is parsed first, so a malformed id fails without any page being read.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // The API reads violations only in lists: walk them, unfiltered, at the
    // server's page size.
    auto fetch = [&r](const std::string& cursor) {
      client::ListIntegrityViolationsParams params;
      setPaging(params, std::nullopt, cursor);
      return r.exchange(&client::IntegrityViolationsApi::ListIntegrityViolations, &params)
          .page<client::IntegrityViolationList>();
    };
    // The cap bounds the walk: at 50 rows a page, for example, 1000 pages reach 50,000 violations.
    // The match compares parsed UUIDs, not text, so the way the id was typed does not matter.
    TRY_ASSIGN(found, findInPages<client::IntegrityViolationList>(
                          r, {.pages = integrityGetScanPageCap}, fetch,
                          [&id](const client::IntegrityViolationRow& v) { return v.Id == id; }));
    // A failed request has already returned through TRY_ASSIGN. An empty result therefore means
    // the search ended without a match, and that is reported as an error rather than as an empty
    // table.
    if (!found.has_value()) return failf("{}: no integrity violation with id {}", r.path(), id.str());
    return r.render(integrityRowPayload(std::move(*found)));
  });
}

std::unique_ptr<cli::Command> newIntegrityAcknowledgeCmd() {
  auto cmd = newVerb({.use = "acknowledge <id>",
                      .help = "Acknowledge an integrity violation with an audited reason",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Post, .reader = readIntegrityBody}});
  auto reason = addRequiredString(*cmd, "reason", "audit-recorded acknowledgement rationale");
  return runs(std::move(cmd), [reason](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // An empty reason goes out as given: the server judges it, and whether
    // the violation may still be acknowledged.
    client::IntegrityViolationAcknowledgeRequest body;
    body.Reason = *reason;
    // The answer is decoded as a violation row, so the printed STATUS is what the server returned
    // and is not assumed to be acknowledged.
    return r.exchange(&client::IntegrityViolationsApi::AcknowledgeIntegrityViolation, id, body)
        .render<integrityRowPayload>();
  });
}

}  // namespace

// The one function here with external linkage; it returns the finished command tree to its caller,
// who owns it.
std::unique_ptr<cli::Command> NewIntegrityCmd() {
  return withVerbs(
      newFamilyGroup("integrity", "Inspect and acknowledge integrity violations",
                     "Triage the integrity violations that Nodes report.\n\n"
                     "  list          page the violations visible to the caller; --domain-id,\n"
                     "                --project-id and --node-id filter by residency, --kind and\n"
                     "                --status narrow the page, and the filters combine\n"
                     "  get           fetch one violation by identifier\n"
                     "  acknowledge   record an operator triage decision against an open violation,\n"
                     "                with a mandatory, audited --reason; an expired or under-scoped\n"
                     "                credential surfaces as a 4xx status\n\n"
                     "A violation's kind is binary, hook or host_key; its status moves from open to\n"
                     "acknowledged to resolved."),
      newIntegrityListCmd(), newIntegrityGetCmd(), newIntegrityAcknowledgeCmd());
}

}  // namespace ondrik::commands
