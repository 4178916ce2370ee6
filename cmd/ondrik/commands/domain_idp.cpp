// domain-idp: create, list, get, update, delete, enable and disable the
// bindings of Domains to external OpenID Connect identity providers. The
// client-secret reference comes only from a file, and every binding printed
// has its secret-bearing values masked unless secrets are revealed.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/secrets/sent_secrets.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_admin.gen.h"

namespace ondrik::commands {
namespace {

// A binding carries its client-secret reference: decoded under the verb
// ("domain-idp get: parse response: ..."), and a body that is no problem
// document never reaches an error line.
constexpr BodyReader readDomainIDPBody{
    "domain-idp", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .body = BodyQuote::Withheld}};

// The accepted words come from the create request's enum, and both create and update parse
// --jit-policy with this one spec.
const EnumSpec kJitPolicy{"policy", enumValues<client::IdPBindingRequestJitPolicy>()};

// --- masking ---------------------------------------------------------------

// The binding as its JSON object, every top-level key that looks secret
// (isSecretKey: "secret", "key" or "token" in any case) holding the
// mask unless revealed. Nested values are never looked into: claim names
// are not keys of the binding.
Result<codec::JsonObject> maskBinding(bool reveal, const client::IdPBindingResponse& binding) {
  // Encoding the binding and decoding it again gives its keys as they appear in JSON, so masking
  // goes by serialized name. A field added to the response is covered as soon as its key looks
  // secret, with no change here.
  TRY_ASSIGN(text, codec::encodeJson(binding));
  codec::JsonObject fields;
  TRY(codec::decodeJson(text, fields));
  // The reveal check comes after the round trip, so revealed and masked output have the same shape
  // and differ only in values.
  if (reveal) return fields;
  // The whole value is replaced, whatever its type: a list or object under a secret-looking key
  // becomes the plain mask string too.
  for (auto& [key, value] : fields)
    if (isSecretKey(key)) value = codec::JsonValue(kSecretMask);
  return fields;
}

Result<codec::JsonArray> maskBindingList(const std::vector<client::IdPBindingResponse>& items, bool reveal) {
  codec::JsonArray out;
  out.reserve(items.size());
  for (const auto& b : items) {
    // One binding that fails to convert fails the whole list, so a shortened list is never
    // returned as if complete. No items give an empty array.
    TRY_ASSIGN(fields, maskBinding(reveal, b));
    out.emplace_back(std::move(fields));
  }
  return out;
}

output::Row idpBindingRow(bool reveal, const client::IdPBindingResponse& b) {
  // The table does not pass through maskBinding, so the reference is masked here by hand. A new
  // column that holds a secret needs the same treatment. The seven cells follow the order of
  // idpBindingHeaders.
  return {cellUuid(b.Id), cellUuid(b.DomainId), b.ClientId,
          b.Issuer,       b.JitPolicy.value,    b.Status.value,
          reveal ? b.ClientSecretRef : std::string(kSecretMask)};
}

std::vector<std::string> idpBindingHeaders() {
  return {"ID", "DOMAIN", "CLIENT_ID", "ISSUER", "JIT_POLICY", "STATUS", "CLIENT_SECRET_REF"};
}

// One binding; its JSON and YAML are the masked object.
struct idpBindingPayload final : output::TableRenderer {
  // This holds the binding as received, with the real reference in it. Masking happens only on
  // output, so any further method that prints from it must honour Reveal.
  client::IdPBindingResponse Binding;
  bool Reveal = false;

  idpBindingPayload(client::IdPBindingResponse b, bool reveal) : Binding(std::move(b)), Reveal(reveal) {}

  std::vector<std::string> Headers() const override { return idpBindingHeaders(); }
  std::vector<output::Row> Rows() const override { return {idpBindingRow(Reveal, Binding)}; }

  Result<std::string> MarshalJSON() const {
    // JSON and YAML both start from maskBinding, so they show the same keys and masks; JSON
    // returns finished text, YAML the object itself.
    TRY_ASSIGN(fields, maskBinding(Reveal, Binding));
    return codec::encodeJson(fields);
  }
  Result<codec::JsonObject> MarshalYAML() const { return maskBinding(Reveal, Binding); }
};

// The bindings in the order received; its JSON and YAML are a bare array of
// masked objects.
struct idpBindingListPayload final : output::TableRenderer {
  // Unmasked here as well: Rows masks cell by cell through idpBindingRow, and the other two
  // formats through maskBindingList.
  std::vector<client::IdPBindingResponse> Items;
  bool Reveal = false;

  idpBindingListPayload(std::vector<client::IdPBindingResponse> items, bool reveal)
      : Items(std::move(items)), Reveal(reveal) {}

  std::vector<std::string> Headers() const override { return idpBindingHeaders(); }
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    rows.reserve(Items.size());
    for (const auto& b : Items) rows.push_back(idpBindingRow(Reveal, b));
    return rows;
  }

  Result<std::string> MarshalJSON() const {
    TRY_ASSIGN(list, maskBindingList(Items, Reveal));
    return codec::encodeJson(list);
  }
  Result<codec::JsonArray> MarshalYAML() const { return maskBindingList(Items, Reveal); }
};

// The run's reveal switch: the root's --reveal-secrets as Deps carries it,
// else a flag of that name in the command's own set.
bool resolveReveal(const VerbRun& r) {
  if (r.deps().RevealSecrets) return true;
  // The lookup may yield no value, as for a command without such a flag. That counts as not
  // revealing, so the outcome without a clear yes is masked output.
  auto local = r.cmd().getBool("reveal-secrets");
  return local.has_value() && *local;
}

std::vector<std::string> revealWarning(bool reveal) {
  // An empty list means there is no warning to write.
  if (!reveal) return {};
  return {"WARNING: --reveal-secrets is set; sensitive fields will be printed verbatim. This invocation is audit-logged."};
}

// The warning (when revealing) on standard error, then the payload.
template <class Payload, class Content>
Result<void> renderBindings(const VerbRun& r, Content content) {
  // The switch is read once and handed to both the payload and the warning, so secrets cannot be
  // shown without the warning, nor the warning given over masked output.
  const bool reveal = resolveReveal(r);
  return r.render(Payload(std::move(content), reveal), revealWarning(reveal));
}

// --- flags -----------------------------------------------------------------

// "@<path>" only: a secret typed on the command line is visible to every
// local user in the process list.
Result<std::string> readClientSecretFromFileSpec(const Context& ctx, std::string_view spec) {
  // The size test comes first because front() on an empty view is undefined. It also refuses a
  // lone "@", which names no path. The message leaves out the given text, since that may be the
  // secret itself.
  if (spec.size() < 2 || spec.front() != '@')
    return fail(NewInputValidationError("--client-secret must be @<path>; reading secrets from argv is forbidden"));
  // Dropping the "@" leaves the path: "@/tmp/ref" reads /tmp/ref.
  return readSecretFile(ctx, "client-secret", spec.substr(1));
}

// "korvane_claim=idp_claim", split at the first "="; a later claim replaces
// an earlier one.
Result<std::map<std::string, std::string>> parseClaimMappings(const std::vector<std::string>& values) {
  std::map<std::string, std::string> out;
  for (const std::string& v : values) {
    const std::size_t eq = v.find('=');
    // Both sides must be non-empty: "groups", "=roles" and "groups=" all fail, and the first bad
    // entry fails the whole set.
    if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
      return failf("--claim-mapping: {} must be of the form korvane_claim=idp_claim", quote(v));
    // Only the first "=" separates, so "groups=a=b" maps groups to "a=b". Given "groups=x" and
    // then "groups=y", the map ends with groups mapped to y.
    out.insert_or_assign(v.substr(0, eq), v.substr(eq + 1));
  }
  return out;
}

constexpr std::string_view kBindingIDHelp = "binding UUID";

// --- verbs -----------------------------------------------------------------

std::unique_ptr<cli::Command> newDomainIDPCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Create a new IdP binding for a Domain",
                      .exchange = Exchange{.step = Step::Post, .reader = readDomainIDPBody, .accepted = 201}});
  auto domain = addDomainIdFlag(*cmd);
  auto clientId = addRequiredString(*cmd, "client-id", "OIDC client identifier");
  auto clientSecret = addRequiredString(*cmd, "client-secret", "@<path> to a file holding the client secret reference",
                                        Kind::SecretAtFile, {.after = "; inline literals rejected"});
  auto discoveryUrl = addRequiredString(*cmd, "discovery-url", "OIDC discovery document URL", Kind::Url);
  auto issuer = addRequiredString(*cmd, "issuer", "OIDC issuer URL", Kind::Url);
  auto jitPolicy =
      requiredFlag(*cmd, addEnumString(cmd->flags(), "jit-policy", "just-in-time provisioning policy", kJitPolicy));
  auto& f = cmd->flags();
  auto acr = f.addStringSlice("required-acr", {}, "required OIDC ACR value (repeatable)");
  auto amr = f.addStringSlice("required-amr", {}, "required OIDC AMR value (repeatable)");
  auto claims = f.addStringSlice("claim-mapping", {}, "claim mapping in korvane=idp form (repeatable)", Kind::Pairs);
  return runs(std::move(cmd), [=](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    TRY_ASSIGN(secretRef, readClientSecretFromFileSpec(r.ctx(), *clientSecret));
    // This has to come before the exchange that sends the reference, and before the std::move into
    // the body below, after which secretRef no longer reliably holds the text.
    r.sendsSecret(secretRef);
    TRY_ASSIGN(policy, jitPolicy.parse());
    client::IdPBindingRequest body;
    body.ClientId = *clientId;
    body.ClientSecretRef = std::move(secretRef);
    body.DiscoveryUrl = *discoveryUrl;
    body.DomainId = domainId;
    body.Issuer = *issuer;
    body.JitPolicy = policy;
    // Empty lists are left out of the request. Update treats a given empty list differently, as an
    // order to clear.
    if (!acr->empty()) body.RequiredAcr = *acr;
    if (!amr->empty()) body.RequiredAmr = *amr;
    if (!claims->empty()) {
      // A malformed mapping returns here, before the exchange, so no binding is created from a
      // partly valid command line.
      TRY_ASSIGN(mappings, parseClaimMappings(*claims));
      body.ClaimMappings = std::move(mappings);
    }
    TRY_ASSIGN(binding, r.exchange(&client::AdminApi::PostAdminIdP, body).record<client::IdPBindingResponse>());
    // The server's answer carries the client-secret reference too, so even the binding just
    // created is printed through the masking path.
    return renderBindings<idpBindingPayload>(r, std::move(binding));
  });
}

std::unique_ptr<cli::Command> newDomainIDPListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List IdP bindings (optionally filtered by Domain)",
                      .exchange = Exchange{.step = Step::Get, .reader = readDomainIDPBody}});
  auto domain = emptyMeansUnset(cmd->flags().addString("domain-id", "", "optional Domain UUID filter", Kind::Uuid));
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    client::GetAdminIdPListParams params;
    // Without a Domain the filter stays unset and the request asks for bindings of every Domain.
    const std::optional<codec::Uuid> domainId = r.optionalUuid(domain);
    params.DomainId = domainId;
    // The reply is decoded as one bare array in a single exchange; there is no cursor to follow,
    // unlike the Domain list.
    TRY_ASSIGN(bindings, r.exchange(&client::AdminApi::GetAdminIdPList, &params)
                             .record<std::vector<client::IdPBindingResponse>>());
    return renderBindings<idpBindingListPayload>(r, std::move(bindings));
  });
}

std::unique_ptr<cli::Command> newDomainIDPGetCmd() {
  auto cmd = newVerb(
      {.use = "get", .help = "Get a single IdP binding by id", .exchange = Exchange{.reader = readDomainIDPBody}});
  auto idFlag = addRequiredString(*cmd, "id", kBindingIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    // The binding is named by the required --id flag, not by a positional argument as in the
    // domain commands.
    const codec::Uuid id = r.uuid(idFlag);
    TRY_ASSIGN(binding, r.exchange(&client::AdminApi::GetAdminIdPByID, id).record<client::IdPBindingResponse>());
    return renderBindings<idpBindingPayload>(r, std::move(binding));
  });
}

std::unique_ptr<cli::Command> newDomainIDPUpdateCmd() {
  auto cmd = newVerb({.use = "update",
                      .help = "Update an IdP binding (partial; non-status fields)",
                      .exchange = Exchange{.step = Step::Patch, .reader = readDomainIDPBody}});
  auto idFlag = addRequiredString(*cmd, "id", kBindingIDHelp, Kind::Uuid);
  auto& f = cmd->flags();
  auto jitPolicy = addEnumString(f, "jit-policy", "just-in-time provisioning policy", kJitPolicy);
  auto discoveryUrl = f.addString("discovery-url", "", "OIDC discovery document URL (absolute http/https)", Kind::Url);
  auto acr = f.addStringSlice("required-acr", {}, "required OIDC ACR value (repeatable; pass empty to clear)");
  auto amr = f.addStringSlice("required-amr", {}, "required OIDC AMR value (repeatable; pass empty to clear)");
  auto claims = f.addStringSlice("claim-mapping", {}, "claim mapping in korvane=idp form (repeatable)", Kind::Pairs);
  // These five flags are repeated in requireOneOf, and each has its own step below that copies it
  // into the body; a new field needs all three. Status is not among them, as enable and disable
  // change it.
  cmd->declareAlternatives({jitPolicy, discoveryUrl, acr, amr, claims});
  return runs(std::move(cmd), [=](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    TRY(r.requireOneOf({jitPolicy, discoveryUrl, acr, amr, claims}));
    client::IdPBindingPatchRequest body;
    if (jitPolicy.given()) {
      TRY_ASSIGN(policy, jitPolicy.parse());
      // The patch request has its own policy type, so the value parsed with the shared spec is
      // converted to it.
      body.JitPolicy = client::IdPBindingPatchRequestJitPolicy(policy);
    }
    setIfGiven(discoveryUrl, body.DiscoveryUrl);
    // A list given with no values clears the server's list: JSON null.
    for (auto [flag, field] : {std::pair{acr, &body.RequiredAcr}, std::pair{amr, &body.RequiredAmr}}) {
      // There are three outcomes for each list: flag absent, field left out and the server's list
      // kept; flag given empty, null sent; flag given with values, those values sent. Testing only
      // for emptiness would clear lists the user never mentioned.
      if (!flag.given()) continue;
      if (flag->empty()) field->setNull();
      else field->set(*flag);
    }
    // Being given is the test here, not being non-empty as in create: a flag given with no values
    // passes through parseClaimMappings as an empty map, and that map is sent.
    if (claims.given()) {
      TRY_ASSIGN(mappings, parseClaimMappings(*claims));
      body.ClaimMappings = std::move(mappings);
    }
    TRY_ASSIGN(binding, r.exchange(&client::AdminApi::PatchAdminIdP, id, body).record<client::IdPBindingResponse>());
    return renderBindings<idpBindingPayload>(r, std::move(binding));
  });
}

std::unique_ptr<cli::Command> newDomainIDPDeleteCmd() {
  auto cmd = newVerb({.use = "delete",
                      .help = "Delete an IdP binding by id",
                      .exchange = Exchange{.reader = readDomainIDPBody, .accepted = 204, .reads = Reads::Status}});
  auto idFlag = addRequiredString(*cmd, "id", kBindingIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    // No binding comes back, so unlike the other verbs this one prints no record and needs neither
    // masking nor the reveal warning.
    return r.exchange(&client::AdminApi::DeleteAdminIdPByID, id).discard();
  });
}

// enable and disable: one PATCH of the status with a fixed value.
std::unique_ptr<cli::Command> newDomainIDPStatusCmd(std::string word, std::string help, std::string status) {
  auto cmd = newVerb({.use = std::move(word),
                      .help = std::move(help),
                      .exchange = Exchange{.step = Step::Patch, .reader = readDomainIDPBody}});
  auto idFlag = addRequiredString(*cmd, "id", kBindingIDHelp, Kind::Uuid);
  // status is captured by copy because the parameter is gone by the time the command runs.
  return runs(std::move(cmd), [idFlag, status](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    client::IdPBindingStatusRequest body;
    // The value is fixed when the command is built, "active" for enable and "deactivated" for
    // disable, so no flag can supply another status.
    body.Status = client::IdPBindingStatusRequestStatus(status);
    TRY_ASSIGN(binding,
               r.exchange(&client::AdminApi::PatchAdminIdPStatus, id, body).record<client::IdPBindingResponse>());
    return renderBindings<idpBindingPayload>(r, std::move(binding));
  });
}

}  // namespace

// Enable and disable come from one builder and differ only in the three strings passed to it, so a
// change there affects both.
std::unique_ptr<cli::Command> NewDomainIDPCmd() {
  return withVerbs(
      newFamilyGroup("domain-idp", "Manage Domain IdP bindings",
                     "Manage the bindings of Domains to external OpenID Connect identity providers\n"
                     "through the /v1/admin/idp endpoints.\n\n"
                     "The client secret reference is read from a file (--client-secret @<path>) and\n"
                     "never accepted inline. Sensitive response fields are masked to \"***\" unless\n"
                     "--reveal-secrets is given, which writes a one-line warning to standard error."),
      newDomainIDPCreateCmd(), newDomainIDPListCmd(), newDomainIDPGetCmd(), newDomainIDPUpdateCmd(),
      newDomainIDPDeleteCmd(),
      newDomainIDPStatusCmd("enable", "Enable an IdP binding (status=active)", "active"),
      newDomainIDPStatusCmd("disable", "Disable an IdP binding (status=deactivated)", "deactivated"));
}

}  // namespace ondrik::commands
