// cloud: the Cloud Inventory (one entry per upstream provider account, with
// its provider-specific connection and region metadata) and, under
// `cloud credential`, the Cloud Credentials each Cloud owns. A credential's
// secret payload travels only in the issue request; every answer is metadata.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_cloud_credentials.gen.h"
#include "pkg/openapi/v1/client/area_clouds.gen.h"

namespace ondrik::commands {
namespace {

// "cloud: read body: ...", "cloud: parse response: ..."; the credential
// subgroup reads with it too.
constexpr BodyReader readCloudBody{"cloud"};

// ---------------------------------------------------------------------------
// Clouds.

output::Row cloudRow(const client::CloudResponse& c) {
  // The cells follow cloudTable::Headers by position. The table has no column for the connection
  // or region metadata, although create and update both accept it.
  return {cellUuid(c.Id), c.Slug, c.Provider.str(), c.ExternalId, c.DisplayName, cellTime(c.CreatedAt)};
}

// Shared by the record and list payloads below, so create, get and update print a Cloud under the
// same headings as list does.
struct cloudTable {
  static std::vector<std::string> Headers() {
    return {"ID", "SLUG", "PROVIDER", "EXTERNAL_ID", "DISPLAY_NAME", "CREATED_AT"};
  }
  static constexpr auto Row = cloudRow;
};

using cloudPayload = recordPayload<client::CloudResponse, cloudTable>;
using cloudListPayload = listPayload<client::CloudList, cloudTable>;

// The accepted names come from the client's CloudProvider enum instead of being typed out here, so
// a provider added to that enum needs no change in this command.
const EnumSpec kCloudProvider{"Cloud provider", enumValues<client::CloudProvider>()};

// A JSON-object flag of this family: an object, or null for no object.
Result<codec::Nullable<codec::JsonObject>> parseCloudObject(const cli::StringFlag& flag) {
  // The flag's own name goes into the error prefix, which lets one helper serve both object flags:
  // a malformed --endpoint value is reported as "--endpoint: invalid JSON object". Both create and
  // update parse through here.
  return parseJSONObject(*flag, "--" + flag.name() + ": invalid JSON object", Fault::Plain);
}

// The create body holds both objects always: no object goes out as null.
std::optional<codec::JsonObject> objectOrNull(codec::Nullable<codec::JsonObject> v) {
  // This folds the Nullable into a plain optional for the create body. The object is moved out, so
  // the caller hands over its value and must not read it afterwards.
  if (!v.isSet()) return std::nullopt;
  return std::move(v.get());
}

// All six flags are required. The command is built first and the flags are read later, inside the
// run function, once the command line has been parsed.
std::unique_ptr<cli::Command> newCloudCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Create a Cloud Inventory entry",
                      .exchange = Exchange{.step = Step::Post, .reader = readCloudBody, .accepted = 201}});
  auto& f = cmd->flags();
  auto slug = addRequiredString(*cmd, "slug", "kebab-case URL handle");
  auto name = addRequiredString(*cmd, "display-name", "human-readable Cloud name");
  // addEnumString by itself gives an optional flag, as the status filter of the capability list
  // shows; requiredFlag is what makes the provider mandatory.
  auto provider = requiredFlag(*cmd, addEnumString(f, "provider", "upstream provider", kCloudProvider));
  auto externalId = addRequiredString(*cmd, "external-id", "upstream provider account identifier");
  auto endpoint =
      addRequiredString(*cmd, "endpoint", "provider-specific connection metadata as a JSON object", Kind::Json);
  auto regionDefaults = addRequiredString(*cmd, "region-defaults",
                                          "provider-specific region/default metadata as a JSON object", Kind::Json);
  // The lambda captures flag handles by value, not the flag texts. The handles must outlive this
  // function, because the run happens after it has returned, and they are dereferenced only then.
  return runs(std::move(cmd), [slug, name, provider, externalId, endpoint, regionDefaults](VerbRun& r) -> Result<void> {
    // The three conversions that can fail come before the body is filled and sent, so a wrong
    // provider or malformed JSON creates nothing on the server. They run in this order, and the
    // first failure is the one reported.
    TRY_ASSIGN(providerValue, provider.parse());
    TRY_ASSIGN(endpointObject, parseCloudObject(endpoint));
    TRY_ASSIGN(regionObject, parseCloudObject(regionDefaults));
    // The slug's form is the server's to judge.
    client::CloudCreateRequest body;
    body.Slug = *slug;
    body.DisplayName = *name;
    body.ExternalId = *externalId;
    body.Provider = providerValue;
    // Both objects go through objectOrNull: a JSON object is passed on as it is, while the text
    // null becomes nullopt, which this body sends as null.
    body.Endpoint = objectOrNull(std::move(endpointObject));
    body.RegionDefaults = objectOrNull(std::move(regionObject));
    return r.exchange(&client::CloudsApi::CreateCloud, body).render<cloudPayload>();
  });
}

// One page of the inventory; an empty body is an empty page.
Result<Page<client::CloudList>> fetchCloudPage(const VerbRun& r, std::optional<int> limit, const std::string& cursor) {
  // The list has no filters, so each page can build its parameters from nothing; only limit and
  // cursor differ between calls.
  client::ListCloudsParams params;
  setPaging(params, limit, cursor);
  return r.exchange(&client::CloudsApi::ListClouds, &params).page<client::CloudList>();
}

std::unique_ptr<cli::Command> newCloudListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Cloud Inventory entries",
                      .exchange = Exchange{.step = Step::Get, .reader = readCloudBody, .reads = Reads::Page}});
  // This list offers the all-pages flag, unlike the credential list further down, which is built
  // with AllFlag::Absent.
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  return runs(std::move(cmd), [paging](VerbRun& r) -> Result<void> {
    // renderList drives the paging and hands in the cursor; fetchCloudPage performs one exchange
    // per call. The references stay valid because the lambda is used within this call.
    return renderList<cloudListPayload>(r, paging, [&r, &paging](const std::string& cursor) {
      return fetchCloudPage(r, paging.sentLimit(), cursor);
    });
  });
}

// The identifier is converted to a UUID before the exchange, so a malformed one fails locally and
// no request goes out.
std::unique_ptr<cli::Command> newCloudGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a Cloud by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readCloudBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::CloudsApi::GetCloud, id).render<cloudPayload>();
  });
}

// A sparse update: a flag left out leaves its field out of the body, so the stored value is not
// part of the request. At least one of the three flags has to be given.
std::unique_ptr<cli::Command> newCloudUpdateCmd() {
  auto cmd = newVerb({.use = "update <id>",
                      .help = "Update a Cloud (sparse fields)",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Patch, .reader = readCloudBody}});
  auto& f = cmd->flags();
  auto name = f.addString("display-name", "", "new human-readable Cloud name");
  auto endpoint = f.addString("endpoint", "", "new provider-specific connection metadata as a JSON object", Kind::Json);
  auto regionDefaults =
      f.addString("region-defaults", "", "new provider-specific region/default metadata as a JSON object", Kind::Json);
  // This declares the three flags as alternatives on the command; the run itself enforces the rule
  // with requireOneOf. A new patchable field has to be added to both lists.
  cmd->declareAlternatives({name, endpoint, regionDefaults});
  return runs(std::move(cmd), [name, endpoint, regionDefaults](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    client::CloudPatchRequest body;
    setIfGiven(name, body.DisplayName);
    // A given object flag is sent even as null; one not given stays out.
    if (endpoint.given()) {
      // The Nullable goes into the body whole, without objectOrNull. A patch has to tell three
      // cases apart: flag left out (field unset), --endpoint null (field set to null) and an
      // object. Folding null into "no value" would lose the second case.
      TRY_ASSIGN(obj, parseCloudObject(endpoint));
      body.Endpoint = std::move(obj);
    }
    if (regionDefaults.given()) {
      TRY_ASSIGN(obj, parseCloudObject(regionDefaults));
      body.RegionDefaults = std::move(obj);
    }
    // The check comes after the identifier and the JSON have been parsed, so a bad identifier is
    // reported ahead of a missing field. It has to stay before the exchange, or an empty patch
    // would be sent.
    TRY(r.requireOneOf({name, endpoint, regionDefaults}));
    return r.exchange(&client::CloudsApi::PatchCloud, id, body).render<cloudPayload>();
  });
}

// The expected answer is 204, which carries no body. That is why the exchange reads only the
// status and the run ends in discard() instead of rendering a record.
std::unique_ptr<cli::Command> newCloudDeleteCmd() {
  auto cmd = newVerb({.use = "delete <id>",
                      .help = "Delete a Cloud",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readCloudBody, .accepted = 204, .reads = Reads::Status}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::CloudsApi::DeleteCloud, id).discard();
  });
}

// ---------------------------------------------------------------------------
// Cloud Credentials.

output::Row cloudCredentialRow(const client::CloudCredentialResponse& c) {
  // The cells follow cloudCredentialTable::Headers by position. The row carries both the
  // credential's own id and that of the owning Cloud, and nothing of the payload.
  return {cellUuid(c.Id), cellUuid(c.CloudId), c.DisplayName, c.Status.str(), cellInt(c.Version),
          cellTime(c.ExpiresAt)};
}

// Create, get, revoke and list all print through this table, by way of the two payload aliases
// below.
struct cloudCredentialTable {
  static std::vector<std::string> Headers() {
    return {"ID", "CLOUD_ID", "DISPLAY_NAME", "STATUS", "VERSION", "EXPIRES_AT"};
  }
  static constexpr auto Row = cloudCredentialRow;
};

using cloudCredentialPayload = recordPayload<client::CloudCredentialResponse, cloudCredentialTable>;
using cloudCredentialListPayload = listPayload<client::CloudCredentialList, cloudCredentialTable>;

// Create and list address credentials through their Cloud and share this flag. Get and revoke take
// the credential's own id and need no Cloud.
cli::StringFlag addCloudIdFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "cloud-id", "owning Cloud UUID", Kind::Uuid);
}

// The order in the run is read, mark as secret, check, then move into the body. The payload and
// the pairs are each passed to sendsSecret before anything is sent.
std::unique_ptr<cli::Command> newCloudCredentialCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Issue a new Cloud Credential under a Cloud",
                      .exchange = Exchange{.step = Step::Post, .reader = readCloudBody, .accepted = 201}});
  auto cloud = addCloudIdFlag(*cmd);
  auto& f = cmd->flags();
  auto name = addRequiredString(*cmd, "display-name", "human-readable Cloud Credential name");
  auto payloadFile =
      addRequiredString(*cmd, "payload-file", "path to the secret payload bytes, or - for stdin", Kind::SecretFile);
  // One item per occurrence: a value may hold commas.
  auto keyValues =
      f.addStringArray("key-value", {}, "optional flat KV pair in key=value form, repeatable", Kind::SecretPairs);
  return runs(std::move(cmd), [cloud, name, payloadFile, keyValues](VerbRun& r) -> Result<void> {
    const codec::Uuid cloudId = r.uuid(cloud);
    // Past the limit the run fails: a cut payload would be stored silently
    // wrong.
    TRY_ASSIGN(payload, readNamedInput(r, *payloadFile, {"--payload-file", kDocumentInputCap}));
    // This has to come while payload still holds the bytes: it is moved into the body further
    // down, and a call after that would no longer see them.
    r.sendsSecret(payload);
    // An empty file or empty standard input is refused here, before any request. Credential
    // rotation in credential.cpp differs: it lets an empty file through as an empty payload.
    if (payload.empty())
      return fail(NewInputValidationError("{}: --payload-file resolved to zero bytes", r.path()));
    client::CloudCredentialIssueRequest body;
    // Without any --key-value the field stays unset, instead of being sent as an empty collection.
    // With --key-value a=1,2 there is a single item, "a=1,2", because the flag does not split at
    // commas.
    if (!keyValues->empty()) {
      TRY_ASSIGN(pairs, parseKeyValuePairs(*keyValues));
      // As with the payload, the pairs are marked before the next line moves them away.
      r.sendsSecret(pairs);
      body.KeyValues = std::move(pairs);
    }
    body.DisplayName = *name;
    // The payload is moved, not copied, so the string is not to be used below this line. The
    // emptiness test above relies on coming first.
    body.Payload = codec::Bytes{std::move(payload)};
    return r.exchange(&client::CloudsApi::IssueCloudCredential, cloudId, body).render<cloudCredentialPayload>();
  });
}

// EmptyResponseBody sets out how an answer without a body is treated on this list; the Cloud list
// above leaves that setting at its default.
std::unique_ptr<cli::Command> newCloudCredentialListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Cloud Credentials owned by a Cloud",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readCloudBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto cloud = addCloudIdFlag(*cmd);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [cloud, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid cloudId = r.uuid(cloud);
    // The owning Cloud goes in as a path argument and stays fixed, while the parameters are
    // rebuilt for each page with that page's cursor.
    return renderList<cloudCredentialListPayload>(r, paging, [&r, &paging, &cloudId](const std::string& cursor) {
      client::ListCloudCredentialsParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::CloudsApi::ListCloudCredentials, cloudId, &params)
          .page<client::CloudCredentialList>();
    });
  });
}

// This goes through CloudCredentialsApi with the credential's id alone, whereas create and list go
// through CloudsApi with the Cloud's id.
std::unique_ptr<cli::Command> newCloudCredentialGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a Cloud Credential by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readCloudBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::CloudCredentialsApi::GetCloudCredential, id).render<cloudCredentialPayload>();
  });
}

// Revoking is marked destructive like a delete, but it is a POST with a body and an answer: the
// reason is sent along, and the credential that comes back is printed in the usual table.
std::unique_ptr<cli::Command> newCloudCredentialRevokeCmd() {
  auto cmd = newVerb({.use = "revoke <id>",
                      .help = "Revoke a Cloud Credential",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.step = Step::Post, .reader = readCloudBody}});
  auto reason = addRequiredString(*cmd, "reason", "audit-recorded revocation rationale");
  return runs(std::move(cmd), [reason](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    client::CloudCredentialRevokeRequest body;
    body.Reason = *reason;
    return r.exchange(&client::CloudCredentialsApi::RevokeCloudCredential, id, body)
        .render<cloudCredentialPayload>();
  });
}

// This builds a group, not a verb. NewCloudCmd passes it to withVerbs next to the Cloud verbs,
// which gives the commands their form `cloud credential <verb>`.
std::unique_ptr<cli::Command> newCloudCredentialCmd() {
  return withVerbs(newFamilyGroup("credential", "Manage Cloud Credentials"), newCloudCredentialCreateCmd(),
                   newCloudCredentialListCmd(), newCloudCredentialGetCmd(), newCloudCredentialRevokeCmd());
}

}  // namespace

// This is the entry point of the family, and the whole subtree is built by this one call.
// Ownership of each command passes to its group, and that of the finished tree to the caller.
std::unique_ptr<cli::Command> NewCloudCmd() {
  return withVerbs(newFamilyGroup("cloud", "Manage Cloud Inventory entries and their Cloud Credentials",
                                  "Manage the Cloud Inventory through /v1/clouds, the Cloud Credentials each Cloud\n"
                                  "owns through /v1/clouds/{id}/cloud-credentials, and single Cloud Credentials\n"
                                  "through /v1/cloud-credentials/{id}."),
                   newCloudCreateCmd(), newCloudListCmd(), newCloudGetCmd(), newCloudUpdateCmd(), newCloudDeleteCmd(),
                   newCloudCredentialCmd());
}

}  // namespace ondrik::commands
