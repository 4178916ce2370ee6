// approval: list and get the Approval proposals that dual-control policies
// raise, and approve, reject or force-approve (break-glass) one of them.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_approvals.gen.h"

namespace ondrik::commands {
namespace {

// Given the family word alone, so the reader's default rules apply. All five verbs read their
// answers through it, the three decisions by way of kApprovalDecision.
constexpr BodyReader readApprovalBody{"approval"};

// Seven cells matched to approvalTable::Headers by position alone. The state is printed as the
// string it holds, with no check against the names in kApprovalState.
output::Row approvalRow(const client::Approval& a) {
  return {cellUuid(a.Id),    cellUuid(a.DomainId),  a.State.value,         a.ActionKind,
          a.ProposerSubject, cellTime(a.ExpiresAt), cellTime(a.CreatedAt)};
}

// One table for single records and lists, so a decision prints the updated Approval in the same
// columns that list uses.
struct approvalTable {
  static std::vector<std::string> Headers() {
    return {"ID", "DOMAIN_ID", "STATE", "ACTION_KIND", "PROPOSER_SUBJECT", "EXPIRES_AT", "CREATED_AT"};
  }
  static constexpr auto Row = approvalRow;
};

using approvalPayload = recordPayload<client::Approval, approvalTable>;
using approvalListPayload = listPayload<client::ApprovalList, approvalTable>;

// Compared exactly: the state names are the server's, case and all.
const EnumSpec kApprovalState{.what = "approval state",
                              .values = enumValues(inHelpOrder(
                                  {client::ApprovalStateProposed, client::ApprovalStatePendingApproval,
                                   client::ApprovalStateApproved, client::ApprovalStateRejected,
                                   client::ApprovalStateExpired})),
                              .match = EnumMatch::Exact,
                              .fault = Fault::InputValidation,
                              .outside = OutsideSet::Unknown};

// approve, reject and break-glass: a decision posted, the Approval answered.
const Exchange kApprovalDecision{.step = Step::Post, .reader = readApprovalBody};

std::unique_ptr<cli::Command> newApprovalListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Approval proposals visible to the caller",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readApprovalBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto& f = cmd->flags();
  // Optional, with an empty default that stands for no filter.
  auto status = addEnumString(f, "status", "lifecycle filter", kApprovalState);
  // Parsed after --status.
  auto domain = parsedByRun(f.addString("domain-id", "", "owning Domain UUID to filter by", Kind::Uuid));
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  // Both filters are parsed before the first page is asked for, so a bad --status or --domain-id
  // fails without a request. If both are bad, the status error is the one returned.
  return runs(std::move(cmd), [status, domain, paging](VerbRun& r) -> Result<void> {
    client::ListApprovalsParams params;
    // Tests the text, not its presence, so --status "" lists all states just as leaving the flag
    // out does. Without the test the empty default would go to the parser as if it were a state
    // name.
    if (!status->empty()) {
      TRY_ASSIGN(state, status.parse());
      params.Status = client::ApprovalState(state);
    }
    // Needs no test around it, unlike the status: parseOptionalUuid itself deals with a flag left
    // out, and its result goes straight into the optional filter.
    TRY_ASSIGN(domainId, r.parseOptionalUuid(domain));
    params.DomainId = domainId;
    return renderList<approvalListPayload>(r, paging, [&r, &paging, &params](const std::string& cursor) {
      // Copies the filters for each page, so the status and Domain stay the same from page to page
      // while limit and cursor are set on the copy. The shared params never take on paging values.
      client::ListApprovalsParams page = params;
      setPaging(page, paging.sentLimit(), cursor);
      return r.exchange(&client::ApprovalsApi::ListApprovals, &page).page<client::ApprovalList>();
    });
  });
}

std::unique_ptr<cli::Command> newApprovalGetCmd() {
  // exactArgs(1) is what guarantees that argument 0 exists when the run function reads it.
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get an Approval proposal by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readApprovalBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // A malformed id returns here, before the exchange, so no request is made for it.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::ApprovalsApi::GetApproval, id).render<approvalPayload>();
  });
}

std::unique_ptr<cli::Command> newApprovalApproveCmd() {
  // Approving takes no reason and sends no body, which is why this verb is not built by
  // newApprovalDecisionCmd.
  auto cmd = newVerb({.use = "approve <id>",
                      .help = "Approve an Approval proposal",
                      .args = cli::exactArgs(1),
                      .exchange = kApprovalDecision});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::ApprovalsApi::ApproveApproval, id).render<approvalPayload>();
  });
}

// reject and break-glass: a decision with an audit-recorded reason, sent as
// typed (an empty one included).
template <class Body, class Op>
std::unique_ptr<cli::Command> newApprovalDecisionCmd(std::string use, std::string shortHelp, std::string_view reasonHelp,
                                                     Op op) {
  auto cmd = newVerb({.use = std::move(use),
                      .help = std::move(shortHelp),
                      .args = cli::exactArgs(1),
                      .exchange = kApprovalDecision});
  auto reason = addRequiredString(*cmd, "reason", reasonHelp);
  // op is a pointer to a member function, captured by value, so it stays valid after this builder
  // has returned.
  return runs(std::move(cmd), [reason, op](VerbRun& r) -> Result<void> {
    // The id is settled before the body is built, so a malformed one stops the decision from being
    // posted, whatever the reason says.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // The template asks one thing of Body: a Reason member that takes the flag's text. A request
    // type with further mandatory fields would go out with them unset.
    Body body;
    body.Reason = *reason;
    // The type of the exchange depends on Op, so the template keyword is needed for render's type
    // argument to be parsed as one.
    return r.exchange(op, id, body).template render<approvalPayload>();
  });
}

std::unique_ptr<cli::Command> newApprovalRejectCmd() {
  // Body has to be named, as no argument carries it; Op is deduced from the member pointer. The
  // two must agree, since the body is passed to that operation.
  return newApprovalDecisionCmd<client::RejectApprovalRequest>("reject <id>", "Reject an Approval proposal",
                                                               "audit-recorded rejection rationale",
                                                               &client::ApprovalsApi::RejectApproval);
}

// Same steps as reject; what differs is the request type, the operation and the wording.
std::unique_ptr<cli::Command> newApprovalBreakGlassCmd() {
  return newApprovalDecisionCmd<client::BreakGlassRequest>(
      "break-glass <id>", "Force-approve an Approval proposal via an audited emergency override",
      "audit-recorded emergency justification", &client::ApprovalsApi::BreakGlassApproval);
}

}  // namespace

std::unique_ptr<cli::Command> NewApprovalsCmd() {
  return withVerbs(
      newFamilyGroup("approval", "Inspect and decide Approval proposals",
                     "Inspect Approval proposals: list them, optionally filtered by lifecycle state\n"
                     "(--status) and owning Domain (--domain-id), and get one by identifier.\n\n"
                     "Decide them: approve and reject record an operator decision; break-glass is the\n"
                     "emergency override and needs a mandatory, audit-recorded justification.\n\n"
                     "The control plane enforces dual control: a caller cannot approve a proposal that\n"
                     "they raised."),
      newApprovalListCmd(), newApprovalGetCmd(), newApprovalApproveCmd(), newApprovalRejectCmd(),
      newApprovalBreakGlassCmd());
}

}  // namespace ondrik::commands
