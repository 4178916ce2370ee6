// identity-tokens: issue, list, delete and rotate the API tokens bound to one
// identity, and mint service access tokens through the OAuth2 token
// endpoint. An issued or rotated plaintext is shown once, behind the banner.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_auth.gen.h"

namespace ondrik::commands {
namespace {

// Decoded under the verb ("identity-tokens list: parse response: ..."); the
// answers that carry a token's plaintext by the secret-bearing rule.
constexpr BodyReader readIdentityTokensBody{"identity-tokens",
                                            {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
// Derived from the plain reader, so both share one name and one empty-body rule. The issue, rotate
// and issue-service verbs use this one; list and delete stay with the plain reader because their
// answers hold no plaintext.
constexpr BodyReader readIssuedTokenBody = readIdentityTokensBody.withholding();

// Both grant names are taken from the generated client, so the flag alternatives, the comparison
// in the handler and the error messages share one spelling with the API.
constexpr std::string_view kClientCredentials = client::ServiceTokenRequestGrantTypeClientCredentials.value;
constexpr std::string_view kJWTBearer = client::ServiceTokenRequestGrantTypeUrnIetfParamsOauthGrantTypeJwtBearer.value;

// The accepted words come from the generated enums, so regenerating the client can change what
// these two flags take without an edit here.
const EnumSpec kEnvPrefix{"environment", enumValues<client::APITokenIssueRequestEnvPrefix>()};
const EnumSpec kGrantType{.what = "grant type",
                          .values = enumValues<client::ServiceTokenRequestGrantType>(),
                          .match = EnumMatch::Trimmed,
                          .help = ValuesInHelp::AfterColonSpaced};

// "user:<uuid>" or "service:<uuid>"; the text is sent as typed.
Result<void> validateIdentityRef(std::string_view ref) {
  if (ref.empty()) return failf("--identity-ref: must be set");
  const std::size_t colon = ref.find(':');
  // A colon at index 0 means an empty prefix, as in ":<uuid>", and gets the same message as a
  // missing colon.
  if (colon == std::string_view::npos || colon == 0)
    return failf("--identity-ref: {} must be of the form user:<uuid> or service:<uuid>", quote(ref));
  // The split is at the first colon: "user:a:b" gives the prefix "user" and leaves "a:b" to pass
  // as a UUID. The prefix comparison is case-sensitive, so "User" is refused.
  const std::string_view prefix = ref.substr(0, colon);
  if (prefix != "user" && prefix != "service")
    return failf("--identity-ref: prefix {} must be 'user' or 'service'", quote(prefix));
  // Only the success of the parse matters; the value is dropped. The substr call is valid even
  // when the colon comes last: in "user:" the colon is at 4 and the length is 5, so substr(5) is
  // an empty view and does not throw.
  TRY(parseUuidFlag("identity-ref", ref.substr(colon + 1)));
  return ok();
}

// A secret flag's value: the content of the file it names after "@", else
// the value itself (kept for scripts; the process list shows it).
Result<std::string> secretFlagValue(const Context& ctx, const cli::StringFlag& flag) {
  // Only the first character decides: "@token.txt" reads the file token.txt. A secret that itself
  // begins with "@" is therefore taken as a path, and has to be put in a file to be used.
  if (flag->starts_with('@')) return readSecretFile(ctx, flag.name(), std::string_view(*flag).substr(1));
  return *flag;
}

output::Row apiTokenSummaryRow(const client::APITokenSummary& t) {
  // Six cells in the order of apiTokenListPayload::Headers(); the two lists are edited together.
  return {cellUuid(t.Id),          t.EnvPrefix,           cellTime(t.CreatedAt),
          cellTime(t.ExpiresAt),   cellTime(t.LastUsedAt), cellTime(t.RotatedAt)};
}

// The control plane answers with a bare array; the payload holds it as
// "items".
struct apiTokenListPayload final : output::TableRenderer {
  using RecordType = std::optional<std::vector<client::APITokenSummary>>;
  // Optional, so an absent array stays distinct from an empty one in the held data, although both
  // give a table without rows.
  RecordType Items;

  explicit apiTokenListPayload(RecordType items) : Items(std::move(items)) {}

  std::vector<std::string> Headers() const override {
    return {"ID", "ENV", "CREATED_AT", "EXPIRES_AT", "LAST_USED_AT", "ROTATED_AT"};
  }
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    // The test guards the dereference in the loop: an absent array skips it and rows stays empty.
    if (Items.has_value())
      for (const auto& t : *Items) rows.push_back(apiTokenSummaryRow(t));
    return rows;
  }

  // Describes the payload to the codec, which sees the array under the key "items"; the table view
  // uses Headers() and Rows() instead. Both statics are built once, on the first call, and kFields
  // is static like kDesc so that the field list lives as long as the descriptor made from it.
  static const codec::RecordDesc& Desc() {
    static const codec::FieldDesc kFields[] = {
        codec::field<&apiTokenListPayload::Items>("items", "Items", codec::Presence::Required),
    };
    static const codec::RecordDesc kDesc = codec::record<apiTokenListPayload>("apiTokenListPayload", kFields);
    return kDesc;
  }
};

struct serviceTokenTable {
  static std::vector<std::string> Headers() { return {"TOKEN_TYPE", "EXPIRES_IN", "SCOPE", "ACCESS_TOKEN"}; }
  static output::Row Row(const client::ServiceTokenResponse& t) {
    // An absent scope and an empty one are shown alike, as kAbsent; "read write" is shown as it
    // is. Testing has_value() first keeps the dereference valid.
    const bool scoped = t.Scope.has_value() && !t.Scope->empty();
    return {t.TokenType, cellInt(t.ExpiresIn), scoped ? *t.Scope : std::string(kAbsent), t.AccessToken};
  }
};

using serviceTokenPayload = recordPayload<client::ServiceTokenResponse, serviceTokenTable>;

Result<void> renderAPITokenIssue(const VerbRun& r, const client::APITokenIssueResponse& t) {
  // The plaintext goes in as an argument of its own and is left out of the labelled lines, so
  // those lines hold only the token's metadata.
  return renderOneTimeSecret(
      r, t, t.Plaintext, 13,
      {{"id:", cellUuid(t.Id)}, {"env_prefix:", t.EnvPrefix}, {"expires_at:", cellTime(t.ExpiresAt)}});
}

// Follows renderAPITokenIssue, with one more labelled line for the rotation deadline that the
// rotate answer carries.
Result<void> renderAPITokenRotate(const VerbRun& r, const client::APITokenRotateResponse& t) {
  return renderOneTimeSecret(r, t, t.Plaintext, 20,
                             {{"id:", cellUuid(t.Id)},
                              {"env_prefix:", t.EnvPrefix},
                              {"expires_at:", cellTime(t.ExpiresAt)},
                              {"rotation_deadline:", cellTime(t.RotationDeadline)}});
}

constexpr std::string_view kTokenIDHelp = "API token UUID";

std::unique_ptr<cli::Command> newIdentityTokensIssueCmd() {
  auto cmd = newVerb({.use = "issue",
                      .help = "Issue a new API token (plaintext shown exactly once)",
                      .exchange = Exchange{.step = Step::Post, .reader = readIssuedTokenBody, .accepted = 201}});
  auto identityRef = addRequiredString(*cmd, "identity-ref", "identity binding (format user:<uuid> or service:<uuid>)",
                                       Kind::IdentityRef);
  auto envPrefix = requiredFlag(
      *cmd, addEnumString(cmd->flags(), "env-prefix", "environment segment encoded into the plaintext", kEnvPrefix));
  // Zero is the default and also means "not given": the handler sets TtlSeconds only for a value
  // above zero, so an explicit zero acts like no flag. A ttl of 1h goes out as 3600 and 1500ms as
  // 1.
  auto ttl = cmd->flags().addDuration("ttl", cli::Duration{0},
                           "token lifetime (e.g. 1h, 30m); server applies its default when omitted");
  return runs(std::move(cmd), [identityRef, envPrefix, ttl](VerbRun& r) -> Result<void> {
    // Local checks come before the exchange, because a successful request creates a token. A bad
    // reference or environment word returns here with nothing issued.
    TRY(validateIdentityRef(*identityRef));
    TRY_ASSIGN(env, envPrefix.parse());
    client::APITokenIssueRequest body;
    body.EnvPrefix = client::APITokenIssueRequestEnvPrefix(env);
    body.IdentityRef = *identityRef;
    // Whole seconds, the fraction cut: half a second is a positive lifetime
    // and goes out as 0.
    if (*ttl > cli::Duration::zero()) body.TtlSeconds = std::chrono::duration_cast<std::chrono::seconds>(*ttl).count();
    // Decoded with record() and not rendered directly, because the plaintext has to be picked out
    // of the answer for the one-time output. A failed request or decode returns here, before
    // anything is printed.
    TRY_ASSIGN(token, r.exchange(&client::AuthApi::PostAuthTokens, body).record<client::APITokenIssueResponse>());
    return renderAPITokenIssue(r, token);
  });
}

std::unique_ptr<cli::Command> newIdentityTokensListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List API tokens for the authenticated principal (plaintext-free)",
                      .exchange = Exchange{.step = Step::Get, .reader = readIdentityTokensBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // The call takes no parameters and there is no paging: the array is decoded into the payload's
    // RecordType and rendered in one go.
    return r.exchange(&client::AuthApi::GetAuthTokens).render<apiTokenListPayload>();
  });
}

std::unique_ptr<cli::Command> newIdentityTokensDeleteCmd() {
  auto cmd = newVerb(
      {.use = "delete",
       .help = "Delete an API token by id",
       .exchange = Exchange{.reader = readIdentityTokensBody, .accepted = 204, .reads = Reads::Status}});
  auto idFlag = addRequiredString(*cmd, "id", kTokenIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    // The exchange is declared to read only the status, with 204 as the accepted one, so there is
    // no record to decode or render.
    return r.exchange(&client::AuthApi::DeleteAuthTokenByID, id).discard();
  });
}

std::unique_ptr<cli::Command> newIdentityTokensRotateCmd() {
  auto cmd = newVerb({.use = "rotate",
                      .help = "Rotate an API token (new plaintext shown exactly once)",
                      .exchange = Exchange{.reader = readIssuedTokenBody}});
  auto idFlag = addRequiredString(*cmd, "id", kTokenIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    // The token's id is the only input. Prefix, expiry and deadline shown afterwards all come from
    // the answer, and the new plaintext is in that answer too, which is why this verb uses the
    // withholding reader.
    TRY_ASSIGN(token, r.exchange(&client::AuthApi::PostAuthTokenRotate, id).record<client::APITokenRotateResponse>());
    return renderAPITokenRotate(r, token);
  });
}

std::unique_ptr<cli::Command> newIdentityTokensIssueServiceCmd() {
  auto cmd = newVerb({.use = "issue-service",
                      .help = "Mint a service access token via OAuth2 (client_credentials or JWT-bearer)",
                      .exchange = Exchange{.step = Step::Post, .reader = readIssuedTokenBody}});
  auto clientId = addRequiredString(*cmd, "client-id", "ServiceIdentity client identifier");
  auto& f = cmd->flags();
  auto grantType = requiredFlag(*cmd, addEnumString(f, "grant-type", "OAuth2 grant type", kGrantType));
  auto clientSecret = f.addString("client-secret", "",
                                  "client secret for grant_type=client_credentials; @<path> reads it from a file "
                                  "(preferred: other local users can read the command line)",
                                  Kind::Secret);
  auto clientAssertion = f.addString("client-assertion", "",
                                     "signed JWT assertion for grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer; "
                                     "@<path> reads it from a file (preferred)",
                                     Kind::Secret);
  auto scope = f.addString("scope", "", "optional space-delimited OAuth2 scope list");
  // Ties each secret flag to the grant type it belongs to, using the flags' own names so that a
  // rename carries over. The handler repeats the rule with its own checks and messages.
  cmd->declareAlternatives(
      {{.flag = clientSecret.name(), .with = grantType.name(), .withValue = std::string(kClientCredentials)},
       {.flag = clientAssertion.name(), .with = grantType.name(), .withValue = std::string(kJWTBearer)}});
  return runs(std::move(cmd), [clientId, grantType, clientSecret, clientAssertion, scope](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(grant, grantType.parse());
    // The conflict is tested before the missing-flag cases. Once all three checks have passed,
    // exactly one of the two flags is non-empty, and it is the one the grant needs:
    // client_credentials with only an assertion stops at "--client-secret is required".
    if (!clientSecret->empty() && !clientAssertion->empty())
      return failf("--client-secret and --client-assertion are mutually exclusive");
    // Two grants are told apart by one test, so any value other than client_credentials is handled
    // as JWT-bearer. A third grant type in the generated enum would need its own branch here.
    const bool credentials = grant == kClientCredentials;
    if (credentials && clientSecret->empty())
      return failf("--client-secret is required for grant_type={}", kClientCredentials);
    if (!credentials && clientAssertion->empty())
      return failf("--client-assertion is required for grant_type={}", kJWTBearer);
    client::ServiceTokenRequest body;
    body.GrantType = client::ServiceTokenRequestGrantType(grant);
    if (!clientId->empty()) body.ClientId = *clientId;
    // A file named after "@" is read only now, so a wrong mix of flags is reported without opening
    // it. The choice of flag here and of body field below both follow credentials and must stay in
    // step.
    TRY_ASSIGN(secret, secretFlagValue(r.ctx(), credentials ? clientSecret : clientAssertion));
    // Has to come before the next statement, which moves the string out of secret, and before the
    // exchange that sends it.
    r.sendsSecret(secret);
    (credentials ? body.ClientSecret : body.ClientAssertion) = std::move(secret);
    if (!scope->empty()) body.Scope = *scope;
    TRY_ASSIGN(token, r.exchange(&client::AuthApi::PostAuthServiceToken, body).record<client::ServiceTokenResponse>());
    // Unlike issue and rotate, this goes through the ordinary renderer and not the one-time
    // banner; the access token is a normal column of serviceTokenTable.
    return r.render(serviceTokenPayload(std::move(token)));
  });
}

}  // namespace

// The group is assembled only here, so a verb that is not passed in this call cannot be reached
// from the command line.
std::unique_ptr<cli::Command> NewIdentityTokensCmd() {
  return withVerbs(
      newFamilyGroup("identity-tokens",
                     "Manage identity-bound API tokens (shaped like session tokens) and service access tokens",
                     "Manage the API tokens bound to a user or ServiceIdentity, and mint service access tokens.\n\n"
                     "issue and rotate print the new plaintext exactly once, behind a one-time banner; list\n"
                     "returns plaintext-free summaries; delete revokes a token in place; issue-service runs\n"
                     "the OAuth2 client-credentials or JWT-bearer grant and prints the bearer access token."),
      newIdentityTokensIssueCmd(), newIdentityTokensListCmd(), newIdentityTokensDeleteCmd(),
      newIdentityTokensRotateCmd(), newIdentityTokensIssueServiceCmd());
}

}  // namespace ondrik::commands
