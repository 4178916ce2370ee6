// bootstrap-token: issue, list, get and revoke the single-use tokens with
// which a Project's new Nodes and Bridges redeem their API tokens. The
// plaintext is shown once, on issue.
#include <chrono>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// Decoded under the verb ("bootstrap-token get: parse response: ..."); the
// issued token's answer by the secret-bearing rule.
constexpr BodyReader readBootstrapTokenBody{"bootstrap-token",
                                            {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};
// Used by issue alone, the one verb whose answer carries the plaintext; list, get and revoke read
// with the plain reader. It is built from that reader, so a change to the empty-body or
// error-naming settings above reaches issue as well.
constexpr BodyReader readIssuedBootstrapTokenBody = readBootstrapTokenBody.withholding();

// The allowed values of --kind on issue, Node before Bridge. They are the constants of the
// generated request type, so a text that parses against this list can be wrapped in that type
// unchanged when the body is filled.
const EnumSpec kBootstrapTokenKind{"bootstrap token kind",
                                   enumValues(inHelpOrder({client::BootstrapTokenIssueRequestKindNode,
                                                           client::BootstrapTokenIssueRequestKindBridge}))};

// Derived from the two optional times alone: an expired token that was
// neither consumed nor revoked is still "live".
std::string bootstrapTokenState(const client::BootstrapTokenMetadata& t) {
  // The order of the tests decides: a token that has both times set reads as "consumed", because
  // consumption is looked at first.
  if (t.ConsumedAt.has_value()) return "consumed";
  if (t.RevokedAt.has_value()) return "revoked";
  return "live";
}

// Seven cells, matched to the table's headers by position alone: a cell added, dropped or moved
// here needs the same change in Headers().
output::Row bootstrapTokenMetadataRow(const client::BootstrapTokenMetadata& t) {
  return {cellUuid(t.Id),         cellUuid(t.ProjectId),  t.EnvPrefix,           t.Kind.value,
          cellTime(t.IssuedAt),   cellTime(t.ExpiresAt),  bootstrapTokenState(t)};
}

// Pairs the headings with the row function. The record payload of get and the list payload of list
// both take this type, so the two verbs print the same columns.
struct bootstrapTokenTable {
  static std::vector<std::string> Headers() {
    return {"ID", "PROJECT", "ENV", "KIND", "ISSUED_AT", "EXPIRES_AT", "STATE"};
  }
  // A constant pointer to the free function, which lets the payload templates call it as if it
  // were a static member.
  static constexpr auto Row = bootstrapTokenMetadataRow;
};

using bootstrapTokenMetadataPayload = recordPayload<client::BootstrapTokenMetadata, bootstrapTokenTable>;
using bootstrapTokenListPayload = listPayload<client::BootstrapTokenList, bootstrapTokenTable>;

// Passes on the whole response, the plaintext by itself, and three labelled facts. The token_id
// among them is the value that get and revoke later expect as --token-id.
Result<void> renderBootstrapTokenIssue(const VerbRun& r, const client::BootstrapTokenIssueResponse& t) {
  return renderOneTimeSecret(r, t, t.Token, 12,
                             {{"token_id:", cellUuid(t.TokenId)},
                              {"issued_at:", cellTime(t.IssuedAt)},
                              {"expires_at:", cellTime(t.ExpiresAt)}});
}

constexpr std::string_view kProjectHelp = "project UUID";
constexpr std::string_view kTokenIDHelp = "bootstrap token UUID";

// The flags are bound first and the command is then moved into runs(), so nothing may touch cmd
// after that call. The lambda copies the flag handles, not their values: those are read with * or
// parse() only when the verb runs, after the command line has been parsed.
std::unique_ptr<cli::Command> newBootstrapTokenIssueCmd() {
  auto cmd = newVerb(
      {.use = "issue",
       .help = "Issue a new bootstrap token (plaintext shown exactly once)",
       .exchange = Exchange{.step = Step::Post, .reader = readIssuedBootstrapTokenBody, .accepted = 201}});
  auto project = addRequiredString(*cmd, "project", kProjectHelp, Kind::Uuid);
  auto kind = requiredFlag(*cmd, addEnumString(cmd->flags(), "kind", "redemption surface", kBootstrapTokenKind));
  auto envPrefix = addRequiredString(*cmd, "env-prefix", "environment segment encoded into the plaintext");
  // Zero is only a placeholder default, since the flag is required; a zero typed by the user is
  // refused in the run function.
  auto ttl = requiredFlag(*cmd, cmd->flags().addDuration("ttl", cli::Duration{0},
                           "token lifetime (e.g. 5m, 1h); bounded by [5m, 24h] server-side"));
  return runs(std::move(cmd), [project, kind, envPrefix, ttl](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // The checks run in a fixed order, project, kind, then lifetime, and a failure returns at
    // once. With several bad flags the user therefore sees the first of them, and no request is
    // sent.
    TRY_ASSIGN(tokenKind, kind.parse());
    // The bounds are the control plane's to enforce; only a lifetime that
    // is no lifetime at all is refused here.
    if (*ttl <= cli::Duration::zero()) return failf("--ttl: must be a positive duration (e.g. 5m)");
    client::BootstrapTokenIssueRequest body;
    body.EnvPrefix = *envPrefix;
    body.Kind = client::BootstrapTokenIssueRequestKind(tokenKind);
    // The request counts whole seconds, so 5m travels as 300 and 1h as 3600. The cast truncates
    // towards zero, which drops any fraction of a second.
    body.TtlSeconds = std::chrono::duration_cast<std::chrono::seconds>(*ttl).count();
    // Decoded into a typed record instead of being rendered straight from the exchange, as get
    // does, because the Token field has to be handed separately to the one-time-secret output.
    TRY_ASSIGN(token, r.exchange(&client::ProjectsApi::IssueBootstrapToken, projectId, body)
                          .record<client::BootstrapTokenIssueResponse>());
    return renderBootstrapTokenIssue(r, token);
  });
}

std::unique_ptr<cli::Command> newBootstrapTokenListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List bootstrap tokens for a Project (metadata only)",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readBootstrapTokenBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto project = addRequiredString(*cmd, "project", kProjectHelp, Kind::Uuid);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // The callback fetches one page for the cursor it is given. It captures by reference, which
    // holds because r, paging and projectId all live in the enclosing run function until
    // renderList returns.
    return renderList<bootstrapTokenListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      // Built afresh on each call, so no cursor or limit is carried over from an earlier page.
      client::ListBootstrapTokensParams params;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListBootstrapTokens, projectId, &params)
          .page<client::BootstrapTokenList>();
    });
  });
}

std::unique_ptr<cli::Command> newBootstrapTokenGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Get metadata for a single bootstrap token",
                      .exchange = Exchange{.reader = readBootstrapTokenBody}});
  auto project = addRequiredString(*cmd, "project", kProjectHelp, Kind::Uuid);
  auto tokenId = addRequiredString(*cmd, "token-id", kTokenIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [project, tokenId](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    const codec::Uuid id = r.uuid(tokenId);
    // Fetch, decode and output are one chain, and its result is the verb's result, so a failure at
    // any stage is returned unchanged.
    return r.exchange(&client::ProjectsApi::GetBootstrapTokenMetadata, projectId, id)
        .render<bootstrapTokenMetadataPayload>();
  });
}

// Success is the 204 status alone: the exchange reads only the status and discard() leaves nothing
// to render.
std::unique_ptr<cli::Command> newBootstrapTokenRevokeCmd() {
  auto cmd = newVerb({.use = "revoke",
                      .help = "Revoke a bootstrap token",
                      .exchange = Exchange{.reader = readBootstrapTokenBody, .accepted = 204, .reads = Reads::Status}});
  auto project = addRequiredString(*cmd, "project", kProjectHelp, Kind::Uuid);
  auto tokenId = addRequiredString(*cmd, "token-id", kTokenIDHelp, Kind::Uuid);
  return runs(std::move(cmd), [project, tokenId](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    const codec::Uuid id = r.uuid(tokenId);
    return r.exchange(&client::ProjectsApi::RevokeBootstrapToken, projectId, id).discard();
  });
}

}  // namespace

// The only function here visible outside the file; the verb builders stay in the unnamed
// namespace. A new verb has to be added to this argument list to become reachable.
std::unique_ptr<cli::Command> NewBootstrapTokenCmd() {
  return withVerbs(newFamilyGroup("bootstrap-token", "Manage Project bootstrap tokens",
                                  "Manage the bootstrap tokens of one Project (--project): short-lived, single-use\n"
                                  "secrets with which new Nodes and Bridges redeem their long-lived API tokens.\n\n"
                                  "The plaintext is shown exactly once, on issue; later reads return metadata only."),
                   newBootstrapTokenIssueCmd(), newBootstrapTokenListCmd(), newBootstrapTokenGetCmd(),
                   newBootstrapTokenRevokeCmd());
}

}  // namespace ondrik::commands
