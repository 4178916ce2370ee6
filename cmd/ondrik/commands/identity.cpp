// identity: list and get the principals of one Domain (users and service
// identities), stage invitations and revoke them.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/internal/mail/address.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

// "identity: read body: ...", "identity: parse response: ...".
constexpr BodyReader readIdentityBody{"identity"};

// Handed to the renderer as a notice by `identity invite`, next to the payload and not as part of
// it.
constexpr std::string_view kRevealWarning =
    "warning: --reveal-secrets in effect; output may carry sensitive content (audit-logged)";

// --domain, required on every verb: the Domain whose principals are meant.
cli::StringFlag addIdentityDomainFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "domain", "parent Domain UUID", Kind::Uuid);
}

// --type takes the words people use; the API's kinds are "user" and
// "service-identity".
const EnumSpec kIdentityKind{
    .what = "identity kind",
    .values = {"human", "service"},
    .aliases = {{"user", "human"}, {"service-identity", "service"}, {"service_identity", "service"}},
    .help = ValuesInHelp::InParentheses,
};

// Aliases fold into the two words of kIdentityKind, so testing for one is enough: "user" becomes
// "human" and gives IdentityKindUser, "service_identity" becomes "service" and gives
// IdentityKindServiceIdentity. A third word in the spec would fall into the service branch, so
// extend both together.
Result<client::IdentityKind> parseIdentityKind(const EnumFlag& type) {
  TRY_ASSIGN(word, type.parse());
  return word == "human" ? client::IdentityKindUser : client::IdentityKindServiceIdentity;
}

// ---------------------------------------------------------------------------
// Payloads.

output::Row identitySummaryRow(const client::IdentitySummary& i) {
  // The cell order has to follow identitySummaryTable::Headers(), since row and header are paired
  // by position.
  return {cellUuid(i.Id), i.ExternalSubjectPseudonym, i.Kind.str(), cellUuid(i.DomainId), i.DisplayName,
          cellTime(i.CreatedAt)};
}

struct identitySummaryTable {
  static std::vector<std::string> Headers() {
    return {"ID", "EXTERNAL_SUBJECT_PSEUDONYM", "KIND", "DOMAIN", "DISPLAY_NAME", "CREATED_AT"};
  }
  static constexpr auto Row = identitySummaryRow;
};

// The second column is the email here, where the list row has the external subject's pseudonym;
// the other five columns are the same in both tables. Keep the order in step with
// identityDetailTable::Headers().
output::Row identityDetailRow(const client::IdentityDetail& i) {
  return {cellUuid(i.Id), cellText(i.Email, ""), i.Kind.str(), cellUuid(i.DomainId), i.DisplayName,
          cellTime(i.CreatedAt)};
}

struct identityDetailTable {
  static std::vector<std::string> Headers() { return {"ID", "EMAIL", "KIND", "DOMAIN", "DISPLAY_NAME", "CREATED_AT"}; }
  static constexpr auto Row = identityDetailRow;
};

using identityListPayload = listPayload<client::IdentityList, identitySummaryTable>;
using identityPayload = recordPayload<client::IdentityDetail, identityDetailTable>;

// The invitation as a generic object: its keys in lexical order, only those
// the record carries.
Result<codec::JsonValue> invitationToMap(const client::InvitationResponse& inv) {
  // Goes through JSON text and back, so the record's own encoder decides which keys exist and no
  // second list of fields has to be kept here. Either step can fail, and the error goes to the
  // caller.
  TRY_ASSIGN(text, codec::encodeJson(inv));
  codec::JsonValue map;
  TRY(codec::decodeJson(text, map));
  return map;
}

// The invitation record carries no URL: INVITE_URL stays empty, and JSON and
// YAML show the record's own keys.
struct invitationPayload final : output::TableRenderer {
  using RecordType = client::InvitationResponse;
  client::InvitationResponse Invitation;

  // Takes the record by value and moves it in, so the payload owns its data and does not depend on
  // the response it came from.
  explicit invitationPayload(client::InvitationResponse inv) : Invitation(std::move(inv)) {}

  std::vector<std::string> Headers() const override {
    return {"ID", "EXTERNAL_SUBJECT_PSEUDONYM", "EXPIRES_AT", "INVITE_URL"};
  }
  std::vector<output::Row> Rows() const override {
    // One record gives exactly one row. The literal "" fills the INVITE_URL column, keeping the
    // row at four cells to match the four headers.
    return {{cellUuid(Invitation.Id), Invitation.ExternalSubjectPseudonym, cellTime(Invitation.ExpiresAt), ""}};
  }

  // Encodes the generic value and not Invitation itself, so the JSON has the same keys in the same
  // order as the value that MarshalYAML returns.
  Result<std::string> MarshalJSON() const {
    TRY_ASSIGN(map, invitationToMap(Invitation));
    return codec::encodeJson(map);
  }
  Result<codec::JsonValue> MarshalYAML() const { return invitationToMap(Invitation); }
};

// ---------------------------------------------------------------------------
// Verbs.

// One page of a Domain's identities; kind, limit and cursor only when set.
Result<Page<client::IdentityList>> fetchIdentityPage(const VerbRun& r, const codec::Uuid& domain,
                                                     const std::optional<client::IdentityKind>& kind,
                                                     std::optional<int> limit, const std::string& cursor) {
  client::ListIdentitiesParams params;
  params.Kind = kind;
  setPaging(params, limit, cursor);
  // The parameters are a local passed by address, so the exchange is completed by page() in this
  // same statement and is neither stored nor returned unfinished.
  return r.exchange(&client::DomainsApi::ListIdentities, domain, &params).page<client::IdentityList>();
}

std::unique_ptr<cli::Command> newIdentityListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List identities inside a Domain",
                      .exchange = Exchange{.step = Step::Get, .reader = readIdentityBody, .reads = Reads::Page}});
  auto domain = addIdentityDomainFlag(*cmd);
  auto type = addEnumString(cmd->flags(), "type", "optional principal-kind filter", kIdentityKind);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  return runs(std::move(cmd), [domain, type, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    std::optional<client::IdentityKind> kind;
    // Without --type, kind stays an empty optional and the request carries no Kind. The word is
    // parsed only when there is one, and a bad word ends the command here, before the first page
    // is requested.
    if (!type->empty()) {
      TRY_ASSIGN(k, parseIdentityKind(type));
      kind = std::move(k);
    }
    // This verb offers the all-pages flag, so the fetcher may run more than once. Domain and kind
    // are settled beforehand and shared by reference; only the cursor changes between calls.
    return renderList<identityListPayload>(r, paging, [&r, &paging, &domainId, &kind](const std::string& cursor) {
      return fetchIdentityPage(r, domainId, kind, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newIdentityGetCmd() {
  auto cmd = newVerb({.use = "get <principal-id>",
                      .help = "Get an identity by ID inside a Domain",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readIdentityBody}});
  auto domain = addIdentityDomainFlag(*cmd);
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // exactArgs(1) on the command makes index 0 valid here. The text is parsed as a UUID before
    // the exchange, so a malformed ID ends the command with no request sent.
    TRY_ASSIGN(principalId, r.uuidArg(0, "principal-id"));
    return r.exchange(&client::DomainsApi::GetIdentity, domainId, principalId).render<identityPayload>();
  });
}

std::unique_ptr<cli::Command> newIdentityInviteCmd() {
  auto cmd = newVerb({.use = "invite",
                      .help = "Stage an invitation for an external subject",
                      .exchange = Exchange{.step = Step::Post, .reader = readIdentityBody, .accepted = 201}});
  auto domain = addIdentityDomainFlag(*cmd);
  auto& f = cmd->flags();
  auto email =
      requiredFlag(*cmd, f.addString("email", "", "external subject", Kind::Email), {.before = "RFC 5322 email; "});
  // The 0 is only the flag's default. The handler asks given() instead of comparing with 0, so
  // omitting the flag leaves TtlSeconds untouched, while an explicit 0 is copied into the request.
  auto ttl = f.addInt64("ttl-seconds", 0, "lifetime of the invitation in seconds (server default when zero)");
  auto reveal = f.addBool(
      "reveal-secrets", false,
      "include secret values in output (audit-logged); inherits the root persistent flag when unset");
  return runs(std::move(cmd), [domain, email, ttl, reveal](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // Exactly one mailbox; the subject is still sent as typed, display name
    // and all.
    if (auto mailbox = mail::parseMailbox(*email); !mailbox.has_value())
      return fail(NewInputValidationError("invalid email {}: {}", quote(*email), mailbox.error().text()));
    // A rejected email has already returned by this point, so no invitation is staged for it. The
    // parsed mailbox served as a check and is not used further.
    client::InvitationCreateRequest body;
    body.ExternalSubject = *email;
    if (ttl.given()) body.TtlSeconds = *ttl;  // zero and negative values too: the server judges
    std::vector<std::string> notices;
    // Either source is enough: the root setting held in deps or this verb's own flag. With
    // neither, notices stays empty and the invitation is rendered without a warning.
    if (r.deps().RevealSecrets || *reveal) notices.emplace_back(kRevealWarning);
    return r.exchange(&client::DomainsApi::CreateInvitation, domainId, body).render<invitationPayload>(notices);
  });
}

std::unique_ptr<cli::Command> newIdentityRevokeInvitationCmd() {
  // A 204 answer has no body, so three choices belong together: accepted is 204, reads is
  // Reads::Status, and the handler ends in discard() where the other verbs render. Changing one
  // means changing the others.
  auto cmd = newVerb({.use = "revoke-invitation <invitation-id>",
                      .help = "Revoke a pending invitation",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readIdentityBody, .accepted = 204, .reads = Reads::Status}});
  auto domain = addIdentityDomainFlag(*cmd);
  return runs(std::move(cmd), [domain](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // Both IDs are parsed before anything is sent. The API call takes the Domain first and the
    // invitation second; both are UUIDs, so the compiler would not notice them swapped.
    TRY_ASSIGN(invitationId, r.uuidArg(0, "invitation-id"));
    return r.exchange(&client::DomainsApi::RevokeInvitation, domainId, invitationId).discard();
  });
}

}  // namespace

// Each verb is built in the argument list and handed over as a temporary unique_ptr, so ownership
// passes on with it. A new verb becomes reachable only when it is added here. C++ leaves the
// evaluation order of the arguments open, so the constructors must not depend on each other.
std::unique_ptr<cli::Command> NewIdentityCmd() {
  return withVerbs(newFamilyGroup("identity", "Manage Domain identities and invitations",
                                  "Identities are the user and service-identity principals visible inside a\n"
                                  "Domain. Invitations stage the OpenID Connect sign-in that creates a user on\n"
                                  "its first acceptance."),
                   newIdentityListCmd(), newIdentityGetCmd(), newIdentityInviteCmd(), newIdentityRevokeInvitationCmd());
}

}  // namespace ondrik::commands
