// credential: the per-Project pool of broker-held credentials (list, get,
// revoke, rotate) and, under `credential assignment`, the workflow that binds
// a Cloud Credential to a Project. Every answer is metadata: no command here
// prints secret material, and rotated material travels only in the request.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_credential_assignments.gen.h"
#include "pkg/openapi/v1/client/area_credentials.gen.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// "credential: read body: ...", "credential: parse response: ..."; the
// assignment subgroup reads with it too.
constexpr BodyReader readCredentialBody{"credential"};

// A page of either list: the credentials and the assignments of a Project.
const Exchange kCredentialPage{.step = Step::Get,
                               .reader = readCredentialBody,
                               .reads = Reads::Page,
                               .empty = EmptyAnswer::EmptyResponseBody};

// Three verbs demand a reason: credential revoke, assignment reject and assignment revoke. The
// flag name and its being required are fixed here, and the caller supplies just the help text,
// since a rejection and a revocation read differently.
cli::StringFlag addReasonFlag(cli::Command& cmd, std::string_view usage) {
  return addRequiredString(cmd, "reason", usage);
}

// ---------------------------------------------------------------------------
// Credentials.

output::Row credentialRow(const client::CredentialResponse& c) {
  // The cells are matched to credentialTable::Headers by position, so the two lists have to change
  // together.
  return {cellUuid(c.Id), cellUuid(c.ProjectId), c.Status.str(), cellInt(c.Version), cellTime(c.ExpiresAt),
          cellTime(c.CreatedAt)};
}

// Used by the record and the list payload alike: get, revoke and rotate print one credential in
// the same columns as list.
struct credentialTable {
  static std::vector<std::string> Headers() {
    return {"ID", "PROJECT_ID", "STATUS", "VERSION", "EXPIRES_AT", "CREATED_AT"};
  }
  static constexpr auto Row = credentialRow;
};

using credentialPayload = recordPayload<client::CredentialResponse, credentialTable>;
using credentialListPayload = listPayload<client::CredentialList, credentialTable>;

// The Project is a required flag and goes into the request path. The exchange settings are the
// shared kCredentialPage, so a change there also reaches the assignment list.
std::unique_ptr<cli::Command> newCredentialListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List credentials owned by a Project",
                      .exchange = kCredentialPage});
  auto project = addProjectIdFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // Called by renderList with a cursor for each page. The parameters are built anew each time,
    // so nothing of an earlier page carries over, and the captured references are used only while
    // this run lasts.
    return renderList<credentialListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      client::ListProjectCredentialsParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListProjectCredentials, projectId, &params)
          .page<client::CredentialList>();
    });
  });
}

// No Project is needed, because the credential's own id addresses it. A malformed id fails in
// uuidArg before any request.
std::unique_ptr<cli::Command> newCredentialGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a credential by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readCredentialBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::CredentialsApi::GetCredential, id).render<credentialPayload>();
  });
}

// Marked destructive, unlike rotate below. The reason goes out in the body, and the answer is
// printed as the credential's row.
std::unique_ptr<cli::Command> newCredentialRevokeCmd() {
  auto cmd = newVerb({.use = "revoke <id>",
                      .help = "Revoke a credential",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody}});
  auto reason = addReasonFlag(*cmd, "audit-recorded revocation rationale");
  return runs(std::move(cmd), [reason](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    client::CredentialRevokeRequest body;
    body.Reason = *reason;
    return r.exchange(&client::CredentialsApi::RevokeCredential, id, body).render<credentialPayload>();
  });
}

// The new material: the file's bytes (an empty file gives an empty payload)
// or the decoded --material-base64 text.
Result<std::string> readRotateMaterial(const VerbRun& r, const cli::StringFlag& file, const cli::StringFlag& base64) {
  // The test is on empty text, not on whether a flag was given: --material-file "" alone counts as
  // no material and fails here. An existing file of zero bytes passes, since its path is not
  // empty.
  if (file->empty() && base64->empty())
    return fail(NewInputValidationError("{}: one of --material-file or --material-base64 must be set", r.path()));
  // Past the limit the run fails: cut material would be stored silently
  // wrong. Only a path is read here; "-" names a file.
  if (!file->empty()) return readNamedFile(r.ctx(), *file, {"--material-file", kDocumentInputCap});
  // Reached only with an empty file path and a non-empty base64 text. If both were set, the file
  // would win by order alone; the mutual exclusion declared in newCredentialRotateCmd is what
  // rules that out.
  auto decoded = codec::decodeBase64(*base64);
  if (!decoded.has_value()) return fail(wrap(decoded.error(), "--material-base64: invalid base64"));
  // Without the move, *decoded would be copied into the result, leaving a second copy of the
  // secret in memory for a moment.
  return std::move(*decoded);
}

// Rotation takes the new material from exactly one of two sources, marks it as secret and posts it
// with the version the caller last saw. The answer is the credential's metadata row.
std::unique_ptr<cli::Command> newCredentialRotateCmd() {
  auto cmd = newVerb({.use = "rotate <id>",
                      .help = "Rotate a credential's underlying secret",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody}});
  auto& f = cmd->flags();
  auto expectedVersion =
      requiredFlag(*cmd, f.addInt64("expected-version", 0, "broker-row version the caller observed"));
  auto file = f.addString("material-file", "", "path to the new secret payload bytes", Kind::SecretFile);
  auto base64 = f.addString("material-base64", "", "new secret payload encoded as base64", Kind::Secret);
  auto ttl = requiredFlag(*cmd, f.addInt64("ttl-seconds", 0, "lifetime budget for the refreshed credential, seconds"));
  // Split at commas, a double-quoted item may hold one.
  auto keyValues =
      f.addStringSlice("key-value", {}, "optional flat KV pair in key=value form, repeatable", Kind::SecretPairs);
  // Two separate rules on the same pair: this one forbids giving both flags, the next declares
  // them as alternatives. readRotateMaterial checks again at run time that one of them holds text.
  cmd->markMutuallyExclusive({file, base64});
  cmd->declareAlternatives({file, base64});
  return runs(std::move(cmd), [expectedVersion, file, base64, ttl, keyValues](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // The material is read before the body is built, so an unreadable file or invalid base64 ends
    // the run with nothing sent and the stored secret as it was.
    TRY_ASSIGN(material, readRotateMaterial(r, file, base64));
    // Marked while the string still holds the material; it is moved into the body at the end of
    // this function.
    r.sendsSecret(material);
    client::CredentialRotateRequest body;
    // The items come from a comma-splitting flag: --key-value a=1,b=2 gives two items, a=1 and
    // b=2, while `cloud credential create` would keep the same text as one. With no items
    // KeyValues stays unset.
    if (!keyValues->empty()) {
      TRY_ASSIGN(pairs, parseKeyValuePairs(*keyValues));
      // The pairs are secret as well and are marked on their own, before the move on the next line
      // empties the local.
      r.sendsSecret(pairs);
      body.Material.KeyValues = std::move(pairs);
    }
    // Neither number is the client's to judge: zero and negatives go out.
    body.ExpectedVersion = *expectedVersion;
    // Lifetime, payload and pairs sit inside body.Material, while the expected version sits on the
    // body itself.
    body.Material.TtlSeconds = *ttl;
    // The last use of material: the string is moved into the byte payload and must not be read
    // after this.
    body.Material.Payload = codec::Bytes{std::move(material)};
    return r.exchange(&client::CredentialsApi::RotateCredential, id, body).render<credentialPayload>();
  });
}

// ---------------------------------------------------------------------------
// Credential Assignments. The server owns the workflow's transitions and
// answers a refused one with a problem document.

output::Row credentialAssignmentRow(const client::CredentialAssignmentResponse& a) {
  // Six cells in the order of credentialAssignmentTable::Headers. The assignment's id, the Project
  // and the bound Cloud Credential are three different UUIDs side by side, so a swapped pair would
  // still look plausible in the output.
  return {cellUuid(a.Id),       cellUuid(a.ProjectId),    cellUuid(a.CloudCredentialId),
          a.State.str(),        cellBool(a.Materialised), cellTime(a.CreatedAt)};
}

// All five assignment verbs print through this table, so the STATE column shows the outcome of a
// decision in the same place as list does.
struct credentialAssignmentTable {
  static std::vector<std::string> Headers() {
    return {"ID", "PROJECT_ID", "CLOUD_CREDENTIAL_ID", "STATE", "MATERIALISED", "CREATED_AT"};
  }
  static constexpr auto Row = credentialAssignmentRow;
};

using credentialAssignmentPayload = recordPayload<client::CredentialAssignmentResponse, credentialAssignmentTable>;
using credentialAssignmentListPayload = listPayload<client::CredentialAssignmentList, credentialAssignmentTable>;

// The Project goes into the path and the Cloud Credential into the body. The 201 answer holds the
// new assignment, whose printed id is what approve, reject and revoke take as argument.
std::unique_ptr<cli::Command> newCredentialAssignmentRequestCmd() {
  auto cmd = newVerb({.use = "request",
                      .help = "Request a Credential Assignment binding a Cloud Credential to a Project",
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody, .accepted = 201}});
  auto project = addProjectIdFlag(*cmd);
  auto cloudCredential = addRequiredString(*cmd, "cloud-credential-id", "Cloud Credential UUID to bind", Kind::Uuid);
  return runs(std::move(cmd), [project, cloudCredential](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    const codec::Uuid cloudCredentialId = r.uuid(cloudCredential);
    client::CredentialAssignmentRequest body;
    body.CloudCredentialId = cloudCredentialId;
    return r.exchange(&client::ProjectsApi::RequestCredentialAssignment, projectId, body)
        .render<credentialAssignmentPayload>();
  });
}

// Works like the credential list, with the same page settings and the same flags, but against the
// Project's assignments.
std::unique_ptr<cli::Command> newCredentialAssignmentListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Credential Assignments owned by a Project",
                      .exchange = kCredentialPage});
  auto project = addProjectIdFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // The Project id is fixed for the whole run and only the cursor changes between calls, so each
    // request asks for the next part of the same list.
    return renderList<credentialAssignmentListPayload>(
        r, paging, [&r, &paging, &projectId](const std::string& cursor) {
          client::ListCredentialAssignmentsParams params;
          setPaging(params, paging.sentLimit(), cursor);
          return r.exchange(&client::ProjectsApi::ListCredentialAssignments, projectId, &params)
              .page<client::CredentialAssignmentList>();
        });
  });
}

// Approval is a POST without a body: the id in the path says everything, and no reason is asked
// for, unlike reject and revoke.
std::unique_ptr<cli::Command> newCredentialAssignmentApproveCmd() {
  auto cmd = newVerb({.use = "approve <id>",
                      .help = "Approve a Credential Assignment",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::CredentialAssignmentsApi::ApproveCredentialAssignment, id)
        .render<credentialAssignmentPayload>();
  });
}

// Reject is a decision, not a destruction: it needs no --yes.
std::unique_ptr<cli::Command> newCredentialAssignmentRejectCmd() {
  // The required reason is sent in the same CredentialAssignmentDecisionRequest type that revoke
  // uses; what separates the two requests is the API method called.
  auto cmd = newVerb({.use = "reject <id>",
                      .help = "Reject a Credential Assignment",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody}});
  auto reason = addReasonFlag(*cmd, "audit-recorded rejection rationale");
  return runs(std::move(cmd), [reason](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    client::CredentialAssignmentDecisionRequest body;
    body.Reason = *reason;
    return r.exchange(&client::CredentialAssignmentsApi::RejectCredentialAssignment, id, body)
        .render<credentialAssignmentPayload>();
  });
}

// In contrast to reject this one is marked destructive. Whether the assignment is in a state that
// allows it is not checked here; a refusal comes back from the server.
std::unique_ptr<cli::Command> newCredentialAssignmentRevokeCmd() {
  auto cmd = newVerb({.use = "revoke <id>",
                      .help = "Revoke an approved Credential Assignment",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.step = Step::Post, .reader = readCredentialBody}});
  auto reason = addReasonFlag(*cmd, "audit-recorded revocation rationale");
  return runs(std::move(cmd), [reason](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    client::CredentialAssignmentDecisionRequest body;
    body.Reason = *reason;
    return r.exchange(&client::CredentialAssignmentsApi::RevokeCredentialAssignment, id, body)
        .render<credentialAssignmentPayload>();
  });
}

// Joins the assignment verbs into a subgroup that NewCredentialCmd attaches beside the credential
// verbs, which gives `credential assignment <verb>`.
std::unique_ptr<cli::Command> newCredentialAssignmentCmd() {
  return withVerbs(newFamilyGroup("assignment", "Manage Credential Assignments between Projects and Cloud Credentials"),
                   newCredentialAssignmentRequestCmd(), newCredentialAssignmentListCmd(),
                   newCredentialAssignmentApproveCmd(), newCredentialAssignmentRejectCmd(),
                   newCredentialAssignmentRevokeCmd());
}

}  // namespace

// This is the family's entry point. A verb becomes reachable only by being passed to a withVerbs
// call, here for credentials or in newCredentialAssignmentCmd for assignments, and the caller owns
// the finished tree.
std::unique_ptr<cli::Command> NewCredentialCmd() {
  return withVerbs(
      newFamilyGroup("credential", "Manage OpenBao-brokered credentials and their assignments",
                     "The credential pool: list, get, revoke and rotate the broker-held credentials of a\n"
                     "Project through /v1/projects/{id}/credentials and /v1/credentials/{id}. List and get\n"
                     "return metadata only; no command prints secret material.\n\n"
                     "The assignment workflow: a Project requests a Credential Assignment that binds a\n"
                     "Cloud Credential to it; the Cloud Credential's side approves or rejects the request,\n"
                     "and an approved Assignment can be revoked (credential assignment ...)."),
      newCredentialListCmd(), newCredentialGetCmd(), newCredentialRevokeCmd(), newCredentialRotateCmd(),
      newCredentialAssignmentCmd());
}

}  // namespace ondrik::commands
