// policy: list, get, update (from a YAML revision document) and delete the
// connectivity Policies of one Project; read their revision history, compare
// two revisions and dry-run a candidate revision.
#include "cmd/ondrik/commands/policy.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/paging.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

// Builds the policy command tree. Each verb constructor declares its command with newVerb, adds
// its flags, and hands runs a lambda that does the work when the command is invoked. Those lambdas
// share one order: the Project UUID first, then the positional identifiers, then other input, and
// only then the exchange, so a bad argument ends the run before the request is made. Update and
// dry-run are two instances of policyDocumentVerb, while the two list verbs share kPolicyPage and
// renderList. The payload types turn decoded records into table rows, and NewPolicyCmd joins the
// verbs into one group.
cli::StringFlag policyAddRevisionYAMLFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "revision-yaml", "path to a YAML revision document, or - to read stdin", Kind::File);
}

// Cells go by position under policyTable::Headers, which is declared in the header. A column added
// or moved here must be added or moved there too, or values land under the wrong heading.
output::Row policyRow(const client::Policy& p) {
  // An empty display name is treated like a missing one, so both print kAbsent instead of a blank
  // cell. A name of one space is not empty and prints as it is.
  const bool named = p.DisplayName.has_value() && !p.DisplayName->empty();
  return {cellUuid(p.Id),
          p.Slug,
          named ? *p.DisplayName : std::string(kAbsent),
          cellUuid(p.HeadRevisionId),
          cellUuid(p.ProjectId),
          cellTime(p.UpdatedAt)};
}

namespace {

// A page of either list (the Policies, a Policy's revisions): an answer
// without a body is an error, not an empty page.
const Exchange kPolicyPage{
    .step = Step::Get, .reader = readPolicyBody, .reads = Reads::Page, .empty = EmptyAnswer::EmptyResponseBody};

// Fetches through renderList, which calls the lambda with a cursor for the page wanted. The
// Project UUID is resolved once, outside that lambda, so a malformed one fails before paging
// starts.
std::unique_ptr<cli::Command> newPolicyListCmd() {
  auto cmd = newVerb({.use = "list", .help = "List the Policies of a Project", .exchange = kPolicyPage});
  auto project = addProjectIdFlag(*cmd);
  // Flags have to be added while cmd still owns the command, because the return statement moves it
  // into runs.
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // The callback holds references to r, to the captured paging flags and to the local projectId.
    // They live as long as this run, so the callback must not be kept after renderList returns.
    return renderList<policyListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      // Fresh parameters for each page, so nothing from an earlier cursor carries over. The limit
      // is read from the same flags each time and stays the same from page to page.
      client::ListPoliciesParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListPolicies, projectId, &params).page<client::PolicyListResponse>();
    });
  });
}

std::unique_ptr<cli::Command> newPolicyGetCmd() {
  auto cmd = newVerb({.use = "get <policy-id>",
                      .help = "Get a Policy by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readPolicyBody}});
  // The Project UUID comes from a flag and the Policy UUID from the single positional argument.
  // The operation takes both, in that order.
  auto project = addProjectIdFlag(*cmd);
  return runs(std::move(cmd), [project](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // Index 0 is the first positional argument, and exactArgs(1) makes it the only one. The second
    // parameter is the name the argument has in the usage line.
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    return r.exchange(&client::ProjectsApi::GetPolicy, projectId, policyId).render<policyPayload>();
  });
}

// A verb whose request body is the revision document (update, dry-run): the
// document is read and checked before any client exists.
template <class Body, class Payload, class Op>
std::unique_ptr<cli::Command> policyDocumentVerb(std::string use, std::string help, Step step, Op op) {
  // Body is the request record the document is decoded into, Payload the way the answer is
  // printed, and Op the client operation. Callers spell out the first two and let Op be deduced
  // from the member pointer. The designated initialisers must keep the order in which the fields
  // are declared, as C++20 requires.
  auto cmd = newVerb({.use = std::move(use),
                      .help = std::move(help),
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = step, .reader = readPolicyBody}});
  auto project = addProjectIdFlag(*cmd);
  auto revision = policyAddRevisionYAMLFlag(*cmd);
  // op is a pointer to a member function, so the lambda copies it and depends on nothing that ends
  // when this function returns.
  return runs(std::move(cmd), [project, revision, op](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    // readPolicyRevisionYAML expects a new, empty record, since it fills in only the keys the
    // document has. A record made outside the lambda could carry values over from earlier use.
    Body body{};
    // A document that can't be read or decoded returns here, before the exchange below. For
    // example, a list where a string belongs gives an error starting "--revision-yaml: decode:",
    // and no update or dry-run is requested.
    TRY(readPolicyRevisionYAML(r.ctx(), r.deps().Stdin, *revision, body));
    // The template keyword is needed because the type of the exchange depends on Op. Without it
    // the compiler would read the < after render as a comparison.
    return r.exchange(op, projectId, policyId, body).template render<Payload>();
  });
}

// The body holds only the keys the document supplied.
std::unique_ptr<cli::Command> newPolicyUpdateCmd() {
  // Answers with a Policy, so the output is the same row that get prints, with the head revision
  // among its columns.
  return policyDocumentVerb<client::PolicyUpdateRequest, policyPayload>(
      "update <policy-id>", "Patch a Policy, landing a new revision from a YAML document", Step::Patch,
      &client::ProjectsApi::UpdatePolicy);
}

// The one verb here that reads no record from the answer: Reads::Status goes together with
// discard() in the lambda, and the two should change together.
std::unique_ptr<cli::Command> newPolicyDeleteCmd() {
  // Any success status is taken, its body dropped.
  auto cmd = newVerb(
      {.use = "delete <policy-id>",
       .help = "Delete a Policy",
       .args = cli::exactArgs(1),
       .destructive = Destructive{},
       .exchange = Exchange{.reader = readPolicyBody, .accepted = Statuses::anySuccess(), .reads = Reads::Status}});
  auto project = addProjectIdFlag(*cmd);
  // Required even though it is not sent to the server. Its only use is in the notice after a
  // successful deletion.
  auto reason = addRequiredString(*cmd, "reason", "audit-recorded deletion rationale");
  return runs(std::move(cmd), [project, reason](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    // The rationale stays local: the operation takes no body or parameter.
    TRY(r.exchange(&client::ProjectsApi::DeletePolicy, projectId, policyId).discard());
    // Reached only when the exchange succeeded, since TRY returns on failure. A failed deletion
    // therefore never prints that the Policy is gone.
    r.notice(fmt::format("policy {} deleted (recorded rationale: {})", policyId.str(), *reason));
    return ok();
  });
}

// --- revisions, diff and dry-run ---------------------------------------------

// The rules, the selector and the authorship show only in json and yaml
// output.
output::Row policyRevisionRow(const client::PolicyRevision& rev) {
  // A revision without a rule list and one with an empty list both show 0. The list has to be
  // tested first, because reading through an empty optional is undefined.
  const std::size_t rules = rev.Rules.has_value() ? rev.Rules->size() : 0;
  return {cellUuid(rev.Id), cellUuid(rev.PolicyId), cellUuid(rev.ParentId), cellInt(static_cast<std::int64_t>(rules)),
          cellTime(rev.CreatedAt)};
}

// Used for a single revision and for the list, so both print the same five columns. Headers and
// policyRevisionRow must keep the same order.
struct policyRevisionTable {
  static std::vector<std::string> Headers() { return {"ID", "POLICY_ID", "PARENT_ID", "RULE_COUNT", "CREATED_AT"}; }
  static constexpr auto Row = policyRevisionRow;
};

using policyRevisionPayload = recordPayload<client::PolicyRevision, policyRevisionTable>;
using policyRevisionListPayload = listPayload<client::PolicyRevisionListResponse, policyRevisionTable>;

// Absent or null lists count as empty.
template <class T>
std::size_t countOf(const std::optional<std::vector<T>>& list) {
  // A list of three gives 3, and an empty optional gives 0 without being dereferenced.
  return list.has_value() ? list->size() : 0;
}

// One row per change: added, removed, then modified with the rule's new
// form; ports and the former rule show only in json and yaml output.
struct policyDiffPayload final : output::TableRenderer {
  using RecordType = client::PolicyDiff;
  // The payload owns the diff, moved in by the constructor, so rendering does not depend on the
  // decoded answer staying alive.
  client::PolicyDiff Record;

  explicit policyDiffPayload(client::PolicyDiff d) : Record(std::move(d)) {}

  std::vector<std::string> Headers() const override {
    return {"CHANGE", "SOURCE_CIDR", "DESTINATION_CIDR", "PROTOCOL", "ACTION"};
  }
  // Rows come out grouped by kind, in the order the server sent them within each group. With two
  // added rules, no Removed list and one modified pair, three rows are reserved and the CHANGE
  // column reads added, added, modified. A diff without changes gives no rows.
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    rows.reserve(countOf(Record.Added) + countOf(Record.Removed) + countOf(Record.Modified));
    // Builds the row for all three kinds, so the five cells stay in the order of Headers. It
    // appends to rows by reference and is used only within this call.
    auto add = [&rows](const char* change, const client::PolicyRule& rule) {
      rows.push_back({change, rule.SourceCidr, rule.DestinationCidr, rule.Protocol.str(), rule.Action.str()});
    };
    if (Record.Added.has_value())
      for (const auto& rule : *Record.Added) add("added", rule);
    if (Record.Removed.has_value())
      for (const auto& rule : *Record.Removed) add("removed", rule);
    // The elements here are pairs, not rules, so After has to be picked out before the shared
    // helper can take it.
    if (Record.Modified.has_value())
      for (const auto& pair : *Record.Modified) add("modified", pair.After);
    return rows;
  }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<policyDiffPayload>("policyDiffPayload"); }
};

// One row of six counts; the node identifiers and the rules themselves
// show only in json and yaml output.
struct policyDryRunPayload final : output::TableRenderer {
  using RecordType = client::PolicyDryRunResponse;
  client::PolicyDryRunResponse Record;

  explicit policyDryRunPayload(client::PolicyDryRunResponse d) : Record(std::move(d)) {}

  // The order is that of the single row built in Rows. The counts are bare numbers, so a swapped
  // pair of columns would not stand out in the output.
  std::vector<std::string> Headers() const override {
    return {"MATCHED_NODES",  "PEER_PAIRS_AFFECTED", "RULES_ADDED",
            "RULES_REMOVED", "RULES_MODIFIED",      "UNREACHABLE_NODES"};
  }
  // Returns one row even when nothing matched, so an empty result shows as zeros and not as a bare
  // heading. Three matched nodes, two affected pairs, one added rule and no other lists print as
  // 3, 2, 1, 0, 0, 0.
  std::vector<output::Row> Rows() const override {
    // cellInt is given a signed 64-bit value, so the unsigned list sizes are cast first.
    // PeerPairsAffected is already a number in the answer and skips this helper.
    auto n = [](std::size_t v) { return cellInt(static_cast<std::int64_t>(v)); };
    const client::PolicyDiff& diff = Record.RuleDiff;
    return {{n(countOf(Record.MatchedNodeIds)), cellInt(Record.PeerPairsAffected), n(countOf(diff.Added)),
             n(countOf(diff.Removed)), n(countOf(diff.Modified)), n(countOf(Record.UnreachableNodeIds))}};
  }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<policyDryRunPayload>("policyDryRunPayload"); }
};

// Pages like the Policy list, with the Policy UUID as a further path argument. It is parsed once
// before the first page, so all pages belong to the same Policy.
std::unique_ptr<cli::Command> newPolicyRevisionsListCmd() {
  auto cmd = newVerb({.use = "list <policy-id>",
                      .help = "List the revisions of a Policy",
                      .args = cli::exactArgs(1),
                      .exchange = kPolicyPage});
  auto project = addProjectIdFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    return renderList<policyRevisionListPayload>(
        r, paging, [&r, &paging, &projectId, &policyId](const std::string& cursor) {
          client::ListPolicyRevisionsParams params;
          setPaging(params, paging.sentLimit(), cursor);
          return r.exchange(&client::ProjectsApi::ListPolicyRevisions, projectId, policyId, &params)
              .page<client::PolicyRevisionListResponse>();
        });
  });
}

// Takes the Policy first and the revision second. Both are UUIDs, so swapped arguments still parse
// and it is left to the server to reject them.
std::unique_ptr<cli::Command> newPolicyRevisionsGetCmd() {
  auto cmd = newVerb({.use = "get <policy-id> <revision-id>",
                      .help = "Get a single Policy revision",
                      .args = cli::exactArgs(2),
                      .exchange = Exchange{.reader = readPolicyBody}});
  auto project = addProjectIdFlag(*cmd);
  return runs(std::move(cmd), [project](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    TRY_ASSIGN(revisionId, r.uuidArg(1, "revision-id"));
    return r.exchange(&client::ProjectsApi::GetPolicyRevision, projectId, policyId, revisionId)
        .render<policyRevisionPayload>();
  });
}

// A group inside the policy group: NewPolicyCmd adds it like a verb, which gives "policy revisions
// list" and "policy revisions get".
std::unique_ptr<cli::Command> newPolicyRevisionsCmd() {
  return withVerbs(newFamilyGroup("revisions", "Inspect a Policy's append-only revision history"),
                   newPolicyRevisionsListCmd(), newPolicyRevisionsGetCmd());
}

std::unique_ptr<cli::Command> newPolicyDiffCmd() {
  auto cmd = newVerb({.use = "diff <policy-id>",
                      .help = "Show the structural difference between two Policy revisions",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Get, .reader = readPolicyBody}});
  auto project = addProjectIdFlag(*cmd);
  // After the policy's argument.
  auto from = parsedByRun(addRequiredString(*cmd, "from", "source revision UUID", Kind::Uuid));
  // Marked like --from, so the lambda must read both with parseUuid and not with uuid, as it does
  // for the Project flag.
  auto to = parsedByRun(addRequiredString(*cmd, "to", "target revision UUID", Kind::Uuid));
  return runs(std::move(cmd), [project, from, to](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    // The two revisions may be the same one; the server answers for it.
    client::DiffPolicyRevisionsParams params;
    // The source is parsed before the target, so when both are malformed the error names --from.
    // Neither is looked at until the Project and Policy identifiers have passed.
    TRY_ASSIGN(fromId, r.parseUuid(from));
    TRY_ASSIGN(toId, r.parseUuid(to));
    params.FromRevision = fromId;
    params.ToRevision = toId;
    return r.exchange(&client::ProjectsApi::DiffPolicyRevisions, projectId, policyId, &params)
        .render<policyDiffPayload>();
  });
}

// rules and selector always travel: null rules and an empty selector when
// the document has none.
std::unique_ptr<cli::Command> newPolicyDryRunCmd() {
  // Shares the document handling with update but posts the candidate and prints the counts of
  // policyDryRunPayload in place of a Policy row.
  return policyDocumentVerb<client::PolicyDryRunRequest, policyDryRunPayload>(
      "dry-run <policy-id>", "Evaluate a candidate revision against the current Project state", Step::Post,
      &client::ProjectsApi::DryRunPolicy);
}

}  // namespace

// The verb summary in the help text is written by hand in the order of the constructors below it.
// A verb that is added, renamed or dropped has to be changed in both places.
std::unique_ptr<cli::Command> NewPolicyCmd() {
  return withVerbs(newFamilyGroup("policy", "Manage Project connectivity Policies and their revisions",
                                  "Manage the L3/L4 connectivity Policies of one Project; every change lands as a\n"
                                  "new revision in the Policy's append-only history.\n\n"
                                  "  list        list the Policies of the Project\n"
                                  "  get         show one Policy\n"
                                  "  update      land a new revision from a YAML document (--revision-yaml -|<file>)\n"
                                  "  delete      delete a Policy (requires --yes and a --reason)\n"
                                  "  revisions   list and get the revisions of a Policy\n"
                                  "  diff        compare two revisions\n"
                                  "  dry-run     preview the effect of a revision document\n\n"
                                  "Every command is scoped to one Project through --project-id."),
                   newPolicyListCmd(), newPolicyGetCmd(), newPolicyUpdateCmd(), newPolicyDeleteCmd(),
                   newPolicyRevisionsCmd(), newPolicyDiffCmd(), newPolicyDryRunCmd());
}

}  // namespace ondrik::commands
