// resource: create (broker-provisioned) and adopt (recorded out of band)
// Resources of a Project, list, get and delete them. Provisioning and
// teardown run on the server; the commands say where to follow them.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"
#include "pkg/openapi/v1/client/area_resources.gen.h"

namespace ondrik::commands {
namespace {

// Builds the resource command group: each constructor declares a verb's flags and exchange, then
// hands runs a closure that turns them into a request and reports the answer. Create and adopt
// fill the same body type in different ways and meet in postResource, which sends it, picks up the
// Location header and decodes the record. List leaves paging to renderList and supplies only the
// fetch of one page, while get renders its record straight from the exchange. Delete handles the
// response itself, because the status decides whether a notice follows. Flag handles are captured
// by value, since the constructors' locals are gone by the time a verb runs.
constexpr BodyReader readResourceBody{"resource"};

// The one row every Resource command prints; an adopted Resource has no
// provisioning phase.
output::Row resourceRow(const client::ResourceResponse& res) {
  // The cells must stay in the order of resourceTable::Headers. Provisioning is tested before its
  // Phase is read, and a missing one still yields an empty cell, so that the creation time stays
  // under CREATED_AT.
  return {cellUuid(res.Id),
          cellUuid(res.ProjectId),
          res.Kind,
          res.Origin.str(),
          res.Provisioning.has_value() ? res.Provisioning->Phase.str() : std::string(),
          cellTime(res.CreatedAt)};
}

// Ties the headings to resourceRow for both payload aliases below, so that a single record and a
// list print the same columns.
struct resourceTable {
  static std::vector<std::string> Headers() { return {"ID", "PROJECT_ID", "KIND", "ORIGIN", "PHASE", "CREATED_AT"}; }
  static constexpr auto Row = resourceRow;
};

using resourcePayload = recordPayload<client::ResourceResponse, resourceTable>;
using resourceListPayload = listPayload<client::ResourceList, resourceTable>;

// Shared by create and adopt. The value goes into the body as typed; no list of known kinds is
// checked here.
cli::StringFlag addKindFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "kind", "Resource kind discriminator");
}

// The typed parameter values, inline or from a file, as one JSON object;
// none (the key left out) when neither is given or the document is null.
// The file is a path only: "-" is a file of that name.
Result<std::optional<codec::JsonObject>> resolveResourceParameters(const Context& ctx, const std::string& inlineText,
                                                                   const std::string& path) {
  // An empty string counts as not given, so --parameters "" alone sends no parameters instead of
  // failing as invalid JSON.
  if (inlineText.empty() && path.empty()) return std::optional<codec::JsonObject>();
  std::string doc = inlineText;
  // Inline text wins when both are set, and the file is then not even read.
  if (doc.empty()) {
    TRY_ASSIGN(bytes, readNamedFile(ctx, path, {"--parameters-file"}));
    doc = std::move(bytes);
  }
  // A file that turns out empty still reaches the parser, unlike an empty flag, which was sorted
  // out above.
  TRY_ASSIGN(obj, parseJSONObject(doc, "parameters: invalid JSON object", Fault::Plain));
  // The document null parses without error but leaves obj unset, so it ends in the same empty
  // optional as no flag at all.
  if (!obj.isSet()) return std::optional<codec::JsonObject>();
  return std::optional<codec::JsonObject>(std::move(obj.get()));
}

// The request step create and adopt share; both report as "resource create".
// Its headers are read too: the Location.
const Exchange kResourcePost{.step = Step::Post,
                             .reader = readResourceBody,
                             .accepted = {201, 202},
                             .reads = Reads::Response,
                             .speaksAs = "resource create"};

// The progress line names the server's Location, when it sent one.
Result<void> postResource(const VerbRun& r, bool progressLine, const codec::Uuid& project,
                          const client::ResourceCreateRequest& body) {
  // The whole response is taken instead of a decoded record, because the Location header is needed
  // besides the body.
  TRY_ASSIGN(resp, r.exchange(kResourcePost, &client::ProjectsApi::CreateResource, project, body).response());
  const std::string location = resp.header.get("Location");
  // The body is read by a direct call below, so the shared name has to be put on by hand. With r
  // itself, a decoding failure in adopt would be reported under adopt's own path.
  const VerbRun create = r.withPath(std::string(kResourcePost.speaksAs));
  TRY_ASSIGN(rec, create.expectRecord(readResourceBody.read<client::ResourceResponse>(
                      create.path(), resp, kResourcePost.accepted, r.mask())));
  std::vector<std::string> notices;
  // Adopt passes false, so a Location sent in its answer goes unmentioned. Without the test for
  // empty, create would print a poll line with a gap where the address belongs.
  if (progressLine && !location.empty())
    notices.push_back(fmt::format("resource accepted: poll {} for broker phase progression", location));
  // Reached only once the record has decoded, so an unreadable answer fails without announcing
  // that the resource was accepted.
  return r.render(resourcePayload(std::move(rec)), notices);
}

// All flags have to be declared before the call to runs, which takes over cmd and leaves the local
// pointer null.
std::unique_ptr<cli::Command> newResourceCreateCmd() {
  auto cmd = newVerb({.use = "create", .help = "Create a broker-provisioned Resource", .exchange = kResourcePost});
  auto project = addProjectIdFlag(*cmd);
  auto kind = addKindFlag(*cmd);
  auto& f = cmd->flags();
  auto blueprintVersion =
      addRequiredString(*cmd, "blueprint-version-id", "BlueprintVersion UUID the broker should render", Kind::Uuid);
  auto credential =
      addRequiredString(*cmd, "cloud-credential-id", "Cloud Credential UUID the broker uses to provision", Kind::Uuid);
  // Both parameter flags default to the empty string, which resolveResourceParameters takes to
  // mean not given.
  auto parameters = f.addString("parameters", "", "typed parameter values as an inline JSON object", Kind::Json);
  auto parametersFile =
      f.addString("parameters-file", "", "path to a JSON file containing the typed parameter values", Kind::File);
  // Without this rule, giving both flags would silently drop the file in favour of the inline
  // text.
  cmd->markMutuallyExclusive({parameters, parametersFile});
  return runs(std::move(cmd),
              [project, kind, blueprintVersion, credential, parameters, parametersFile](VerbRun& r) -> Result<void> {
                const codec::Uuid projectId = r.uuid(project);
                const codec::Uuid versionId = r.uuid(blueprintVersion);
                const codec::Uuid credentialId = r.uuid(credential);
                // Sent as decoded; the server holds the Blueprint's schema.
                TRY_ASSIGN(values, resolveResourceParameters(r.ctx(), *parameters, *parametersFile));
                client::ResourceCreateRequest body;
                body.Kind = *kind;
                // The origin is fixed by the verb and is not a flag. The version and credential
                // set below belong to this origin; adopt leaves both unset.
                body.Origin = client::ResourceOriginProvisioned;
                body.BlueprintVersionId = versionId;
                body.CloudCredentialId = credentialId;
                body.Parameters = std::move(values);
                return postResource(r, true, projectId, body);
              });
}

std::unique_ptr<cli::Command> newResourceAdoptCmd() {
  // Its exchange is create's, failures and all, under create's path.
  auto cmd =
      newVerb({.use = "adopt", .help = "Adopt an out-of-band Resource into a Project", .exchange = kResourcePost});
  auto project = addProjectIdFlag(*cmd);
  auto kind = addKindFlag(*cmd);
  // Optional, unlike the kind: the empty default is what the closure tests to decide whether a
  // reference is sent.
  auto externalRef =
      cmd->flags().addString("external-ref", "", "optional out-of-band reference (URN, ARN, vendor-opaque id)");
  return runs(std::move(cmd), [project, kind, externalRef](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    client::ResourceCreateRequest body;
    body.Kind = *kind;
    body.Origin = client::ResourceOriginAdopted;
    // The field stays unset for an empty flag, so the request does not carry an empty string as a
    // reference.
    if (!externalRef->empty()) body.ExternalRef = *externalRef;
    // Nothing is provisioned, so there is no progress to follow.
    return postResource(r, false, projectId, body);
  });
}

std::unique_ptr<cli::Command> newResourceListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Resources owned by a Project",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readResourceBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto project = addProjectIdFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // The captures by reference hold because r, paging and projectId outlive the renderList call.
    // The callback must not be kept beyond it.
    return renderList<resourceListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      // Built anew on each call, so a cursor from an earlier page cannot linger in the parameters.
      client::ListProjectResourcesParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListProjectResources, projectId, &params).page<client::ResourceList>();
    });
  });
}

std::unique_ptr<cli::Command> newResourceGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a Resource by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readResourceBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // A malformed id returns from here, before a request is made.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::ResourcesApi::GetResource, id).render<resourcePayload>();
  });
}

std::unique_ptr<cli::Command> newResourceDeleteCmd() {
  // The status says what happens next: read from the response.
  const Exchange deleted{.reader = readResourceBody, .accepted = {204, 202}, .reads = Reads::Response};
  auto cmd = newVerb({.use = "delete <id>",
                      .help = "Delete a Resource",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{.after = "; provisioned teardown is async"},
                      .exchange = deleted});
  // The closure takes its own copy of deleted, a local of this constructor; a reference would
  // dangle when the verb runs.
  return runs(std::move(cmd), [deleted](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    TRY_ASSIGN(resp, r.exchange(&client::ResourcesApi::DeleteResource, id).response());
    // A 202 may carry the Resource; it must decode but is not shown.
    TRY(readResourceBody.read<client::ResourceResponse>(r.path(), resp, deleted.accepted, r.mask()));
    // A 204 ends without a notice. The test follows the decoding, so a 202 with an unreadable body
    // fails before the teardown is announced as queued.
    if (resp.status == 202)
      r.notice(fmt::format(
          "resource delete accepted: provisioned teardown queued, poll /v1/resources/{} for phase progression",
          id.str()));
    return ok();
  });
}

}  // namespace

// The only function here with external linkage; a new verb becomes reachable by adding its
// constructor to this call.
std::unique_ptr<cli::Command> NewResourceCmd() {
  return withVerbs(
      newFamilyGroup("resource", "Manage Tenancy Resources (adopted or broker-provisioned)",
                     "Manage the Resources of a Project through /v1/projects/{project_id}/resources and\n"
                     "/v1/resources/{id}.\n\n"
                     "A Resource's origin is fixed when it is created:\n"
                     "  resource create   provisioned by the broker from a Blueprint version, a Cloud\n"
                     "                    Credential and typed parameter values\n"
                     "  resource adopt    recorded after entering the platform out of band, with a kind\n"
                     "                    and optionally an external reference"),
      newResourceCreateCmd(), newResourceAdoptCmd(), newResourceListCmd(), newResourceGetCmd(),
      newResourceDeleteCmd());
}

}  // namespace ondrik::commands
