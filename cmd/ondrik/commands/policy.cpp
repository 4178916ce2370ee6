// policy: list, get, update (from a YAML revision document) and delete the
// connectivity Policies of one Project.
#include "cmd/ondrik/commands/policy.h"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "cmd/ondrik/commands/families.h"
#include "cmd/ondrik/commands/frame_paging.h"

namespace ondrik::commands {

cli::StringFlag policyAddProjectIDFlag(cli::Command& cmd) {
  auto v = cmd.flags().addString("project-id", "", "owning Project UUID (required)");
  cmd.markRequired(v);
  return v;
}

cli::StringFlag policyAddRevisionYAMLFlag(cli::Command& cmd) {
  auto v = cmd.flags().addString("revision-yaml", "", "path to a YAML revision document, or - to read stdin (required)");
  cmd.markRequired(v);
  return v;
}

output::Row policyRow(const client::Policy& p) {
  const bool named = p.DisplayName.has_value() && !p.DisplayName->empty();
  return {cellUuid(p.Id),
          p.Slug,
          named ? *p.DisplayName : std::string(kAbsent),
          cellUuid(p.HeadRevisionId),
          cellUuid(p.ProjectId),
          cellTime(p.UpdatedAt)};
}

namespace {

// The reader of policy delete: any 2xx is success and its body is dropped.
Result<void> policyDiscardSuccess(const httpx::Response& resp) {
  const bool success = resp.status >= 200 && resp.status <= 299;
  // A status outside 2xx is compared with 200 and so becomes the problem.
  return readPolicyBody.discard(resp, success ? resp.status : 200);
}

std::unique_ptr<cli::Command> newPolicyListCmd() {
  auto cmd = newVerb("list", "List the Policies of a Project", cli::noArgs());
  auto project = policyAddProjectIDFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, false);
  return runs(std::move(cmd), [project, paging](Run& r) -> Result<void> {
    TRY_ASSIGN(projectId, r.uuidFlag(project));
    client::ListPoliciesParams params;
    setPaging(params, paging, *paging.cursor);
    return r.exchange(Step::Get, &Api::ListPolicies, projectId, &params)
        .render<policyListPayload>(readPolicyBody, 200);
  });
}

std::unique_ptr<cli::Command> newPolicyGetCmd() {
  auto cmd = newVerb("get <policy-id>", "Get a Policy by identifier", cli::exactArgs(1));
  auto project = policyAddProjectIDFlag(*cmd);
  return runs(std::move(cmd), [project](Run& r) -> Result<void> {
    TRY_ASSIGN(projectId, r.uuidFlag(project));
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    return r.exchange(Step::Bare, &Api::GetPolicy, projectId, policyId).render<policyPayload>(readPolicyBody, 200);
  });
}

std::unique_ptr<cli::Command> newPolicyUpdateCmd() {
  auto cmd = newVerb("update <policy-id>", "Patch a Policy, landing a new revision from a YAML document",
                     cli::exactArgs(1));
  auto project = policyAddProjectIDFlag(*cmd);
  auto revision = policyAddRevisionYAMLFlag(*cmd);
  return runs(std::move(cmd), [project, revision](Run& r) -> Result<void> {
    TRY_ASSIGN(projectId, r.uuidFlag(project));
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    // The document is read and checked before any client exists; the body
    // holds only the keys it supplied.
    client::PolicyUpdateRequest body{};
    TRY(readPolicyRevisionYAML(r.cmd(), *revision, body));
    return r.exchange(Step::Patch, &Api::UpdatePolicy, projectId, policyId, body)
        .render<policyPayload>(readPolicyBody, 200);
  });
}

std::unique_ptr<cli::Command> newPolicyDeleteCmd() {
  auto cmd = newVerb("delete <policy-id>", "Delete a Policy (requires --yes)", cli::exactArgs(1));
  auto project = policyAddProjectIDFlag(*cmd);
  auto reason = cmd->flags().addString("reason", "", "audit-recorded deletion rationale (required)");
  cmd->markRequired(reason);
  return runs(std::move(cmd), [project, reason](Run& r) -> Result<void> {
    TRY(r.requireYes());
    TRY_ASSIGN(projectId, r.uuidFlag(project));
    TRY_ASSIGN(policyId, r.uuidArg(0, "policy-id"));
    // The rationale stays local: the operation takes no body or parameter.
    TRY_ASSIGN(resp, r.exchange(Step::Bare, &Api::DeletePolicy, projectId, policyId).response());
    TRY(policyDiscardSuccess(resp));
    r.notice(fmt::format("policy {} deleted (recorded rationale: {})", policyId.str(), *reason));
    return ok();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewPolicyCmd() {
  // The revision verbs (revisions, diff, dry-run) follow delete.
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
                   newPolicyListCmd(), newPolicyGetCmd(), newPolicyUpdateCmd(), newPolicyDeleteCmd());
}

}  // namespace ondrik::commands
