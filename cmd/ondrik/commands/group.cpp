// group: create, list, get, update and delete the Groups of a Domain, and
// add, list and remove their members, through /v1/admin/groups. The answers
// are read as bytes and decoded here, so an empty success body is a decoding
// failure like any other.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_admin.gen.h"

namespace ondrik::commands {
namespace {

// "group: read body: ...".
// Decoded under the verb ("group get: parse response: ...").
constexpr BodyReader readGroupBody{"group", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};

// Sources and principal kinds are trimmed and lower-cased, then sent; the
// hyphenated service-identity of the identity family is no member kind.
const EnumSpec kGroupSource{"Group source",
                            enumValues(inHelpOrder({client::GroupRequestSourceManual, client::GroupRequestSourceIdp}))};
// Kept apart from kGroupSource because its values come from the membership request's own enum;
// member add converts the parsed value to that type.
const EnumSpec kMembershipSource{"Membership source",
                                 enumValues(inHelpOrder({client::GroupMembershipRequestSourceManual,
                                                         client::GroupMembershipRequestSourceIdp}))};
// Sent as the member's kind when it is added and when it is removed.
const EnumSpec kPrincipalKind{"principal kind",
                              enumValues(inHelpOrder({client::GroupMembershipRequestPrincipalKindUser,
                                                      client::GroupMembershipRequestPrincipalKindServiceIdentity,
                                                      client::GroupMembershipRequestPrincipalKindGroup}))};

// Shared by get, update and delete, so the three declare the same --id. The value is checked
// through Kind::Uuid, and the verb bodies then read it with r.uuid, which hands back a plain UUID
// with no error to pass on.
cli::StringFlag addGroupIDFlag(cli::Command& cmd) { return addRequiredString(cmd, "id", "group UUID", Kind::Uuid); }

// ---------------------------------------------------------------------------
// Payloads.

output::Row groupRow(const client::GroupResponse& g) {
  // Cells are matched to headers by position only: these five must stay in the order of
  // groupTable::Headers, and a new column has to be added in both places.
  return {cellUuid(g.Id), cellUuid(g.DomainId), g.Slug, g.DisplayName, g.Source.str()};
}

// The column set for Groups. Both the single-record and the list payload use it, so create, get
// and update show the same columns as list.
struct groupTable {
  static std::vector<std::string> Headers() { return {"ID", "DOMAIN", "SLUG", "DISPLAY_NAME", "SOURCE"}; }
  static constexpr auto Row = groupRow;
};

output::Row membershipRow(const client::GroupMembershipResponse& m) {
  // The principal is printed with its kind beside it, since the UUID alone does not tell a user
  // from a service identity or a nested group. The order is that of membershipTable::Headers.
  return {cellUuid(m.GroupId), cellUuid(m.PrincipalId), m.PrincipalKind.str(), m.Source.str()};
}

// Used for the answer to member add and for the member list, so a change of columns here shows in
// both.
struct membershipTable {
  static std::vector<std::string> Headers() { return {"GROUP", "PRINCIPAL", "KIND", "SOURCE"}; }
  static constexpr auto Row = membershipRow;
};

using groupPayload = recordPayload<client::GroupResponse, groupTable>;
using groupListPayload = listPayload<client::GroupListResponse, groupTable>;
using membershipPayload = recordPayload<client::GroupMembershipResponse, membershipTable>;
using membershipListPayload = listPayload<client::GroupMembershipListResponse, membershipTable>;

// ---------------------------------------------------------------------------
// Group verbs.

std::unique_ptr<cli::Command> newGroupCreateCmd() {
  // The exchange declared here is the one r.exchange carries out in the body below, so its step,
  // reader and accepted status have to fit the client call made there.
  auto cmd = newVerb({.use = "create",
                      .help = "Create a Group in a Domain",
                      .exchange = Exchange{.step = Step::Post, .reader = readGroupBody, .accepted = 201}});
  auto domain = addRequiredString(*cmd, "domain", "owning Domain UUID", Kind::Uuid);
  auto slug = addRequiredString(*cmd, "slug", "URL-safe identifier unique within the Domain");
  auto name = addRequiredString(*cmd, "display-name", "human-friendly Group name");
  // Declared ahead of the two IdP flags because their conditions hold this handle: each becomes
  // required when the source is the IdP one and stays optional otherwise.
  auto source = requiredFlag(*cmd, addEnumString(cmd->flags(), "source", "provenance", kGroupSource));
  // Parsed after --source.
  auto binding =
      requiredWhen(parsedByRun(cmd->flags().addString("idp-binding", "", "IdP binding UUID", Kind::Uuid)),
                   {source, client::GroupRequestSourceIdp.value});
  // Plain text with no parsing step, unlike the binding, so the value reaches the request exactly
  // as given.
  auto claim = requiredWhen(cmd->flags().addString("idp-claim-value", "", "verbatim IdP claim value"),
                            {source, client::GroupRequestSourceIdp.value});
  // The flag handles are captured by value because the body runs after this function has returned.
  // They are dereferenced only inside it, once the command line has been read.
  return runs(std::move(cmd), [domain, slug, name, source, binding, claim](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // A bad source returns here, before the binding is parsed and before anything is sent, so with
    // both wrong the source's error is the one reported.
    TRY_ASSIGN(src, source.parse());
    // The IdP fields go out whenever given, whatever the source: whether
    // they fit it is the server's call.
    TRY_ASSIGN(bindingId, r.parseOptionalUuid(binding));
    client::GroupRequest body;
    body.DisplayName = *name;
    body.Slug = *slug;
    body.DomainId = domainId;
    body.Source = client::GroupRequestSource(src);
    body.IdpBindingId = bindingId;
    // An empty string counts as not given: the field is then left unset rather than sent as an
    // empty claim.
    if (!claim->empty()) body.IdpClaimValue = *claim;
    return r.exchange(&client::AdminApi::PostAdminGroup, body).render<groupPayload>();
  });
}

// One page of a Domain's Groups; an empty body fails to decode (the
// family's reader).
Result<Page<client::GroupListResponse>> fetchGroupPage(const VerbRun& r, const codec::Uuid& domain,
                                                       std::optional<int> limit, const std::string& cursor) {
  // The parameters are a local handed over by address, so the exchange has to be completed within
  // the return statement; handing an unfinished one to the caller would leave a dangling pointer.
  client::GetAdminGroupListParams params;
  // Set anew for each page, so that a request carrying a cursor still names the same Domain as the
  // first one.
  params.DomainId = domain;
  setPaging(params, limit, cursor);
  return r.exchange(&client::AdminApi::GetAdminGroupList, &params).page<client::GroupListResponse>();
}

std::unique_ptr<cli::Command> newGroupListCmd() {
  // Reads::Page goes with the page call in fetchGroupPage; change the two together.
  auto cmd = newVerb({.use = "list",
                      .help = "List Groups in a Domain",
                      .exchange = Exchange{.step = Step::Get, .reader = readGroupBody, .reads = Reads::Page}});
  auto domain = addRequiredString(*cmd, "domain", "owning Domain UUID", Kind::Uuid);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  return runs(std::move(cmd), [domain, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid domainId = r.uuid(domain);
    // The references are sound only while this body runs, so the fetcher must not be kept beyond
    // the renderList call. Between calls only the cursor changes; the Domain and the limit stay
    // the same.
    return renderList<groupListPayload>(r, paging, [&r, &paging, &domainId](const std::string& cursor) {
      return fetchGroupPage(r, domainId, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newGroupGetCmd() {
  // Step, accepted status and read mode are left at Exchange's defaults, as they are for the
  // member list.
  auto cmd = newVerb({.use = "get", .help = "Get a Group by ID", .exchange = Exchange{.reader = readGroupBody}});
  auto id = addGroupIDFlag(*cmd);
  return runs(std::move(cmd), [id](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(id);
    return r.exchange(&client::AdminApi::GetAdminGroupByID, groupId).render<groupPayload>();
  });
}

// Only the display name can be changed here: the request sets no other field, so slug, source and
// Domain have no flag.
std::unique_ptr<cli::Command> newGroupUpdateCmd() {
  auto cmd = newVerb({.use = "update",
                      .help = "Update a Group's display name",
                      .exchange = Exchange{.step = Step::Patch, .reader = readGroupBody}});
  auto id = addGroupIDFlag(*cmd);
  auto name = addRequiredString(*cmd, "display-name", "new human-friendly Group name");
  return runs(std::move(cmd), [id, name](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(id);
    client::GroupUpdateRequest body;
    body.DisplayName = *name;  // sent even when empty
    return r.exchange(&client::AdminApi::PatchAdminGroup, groupId, body).render<groupPayload>();
  });
}

std::unique_ptr<cli::Command> newGroupDeleteCmd() {
  // Reads::Status pairs with discard in the body. A 204 answer carries no content, and this
  // family's reader treats an empty body as an error, so decoding it would turn a successful
  // delete into a failure.
  auto cmd = newVerb({.use = "delete",
                      .help = "Delete a Group",
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readGroupBody, .accepted = 204, .reads = Reads::Status}});
  auto id = addGroupIDFlag(*cmd);
  return runs(std::move(cmd), [id](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(id);
    return r.exchange(&client::AdminApi::DeleteAdminGroupByID, groupId).discard();
  });
}

// ---------------------------------------------------------------------------
// Membership verbs.

cli::StringFlag addMemberGroupFlag(cli::Command& cmd) {
  // Named --group rather than --id because add and remove take a second UUID, the principal's, and
  // the two must be told apart.
  return addRequiredString(cmd, "group", "group UUID", Kind::Uuid);
}

// The check covers the UUID's form only; which sort of principal it belongs to is said separately
// by --kind.
cli::StringFlag addMemberPrincipalFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "principal", "principal UUID", Kind::Uuid);
}

// Returns an unparsed handle: the verb body calls parse on it and must pass on the error before
// using the value.
EnumFlag addMemberKindFlag(cli::Command& cmd) {
  return requiredFlag(cmd, addEnumString(cmd.flags(), "kind", "principal kind", kPrincipalKind));
}

std::unique_ptr<cli::Command> newGroupMemberAddCmd() {
  auto cmd = newVerb({.use = "add",
                      .help = "Add a principal to a Group",
                      .exchange = Exchange{.step = Step::Post, .reader = readGroupBody, .accepted = 201}});
  auto group = addMemberGroupFlag(*cmd);
  auto principal = addMemberPrincipalFlag(*cmd);
  auto kind = addMemberKindFlag(*cmd);
  auto source = requiredFlag(*cmd, addEnumString(cmd->flags(), "source", "membership provenance", kMembershipSource),
                             {.after = ", must match parent Group"});
  return runs(std::move(cmd), [group, principal, kind, source](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(group);
    const codec::Uuid principalId = r.uuid(principal);
    // Kind is parsed before source, so when both are wrong the user sees the kind's error first.
    // Neither failure sends a request.
    TRY_ASSIGN(k, kind.parse());
    TRY_ASSIGN(src, source.parse());
    // Whether the source matches the parent Group's is the server's call.
    client::GroupMembershipRequest body;
    // The body names only the principal, its kind and the source; the Group travels as a separate
    // argument of the call.
    body.PrincipalId = principalId;
    body.PrincipalKind = client::GroupMembershipRequestPrincipalKind(k);
    body.Source = client::GroupMembershipRequestSource(src);
    return r.exchange(&client::AdminApi::PostAdminGroupMember, groupId, body).render<membershipPayload>();
  });
}

std::unique_ptr<cli::Command> newGroupMemberListCmd() {
  // Rendered straight from the exchange, without the page fetcher and paging flags that the Group
  // list uses.
  auto cmd = newVerb(
      {.use = "list", .help = "List members of a Group", .exchange = Exchange{.reader = readGroupBody}});
  auto group = addMemberGroupFlag(*cmd);
  return runs(std::move(cmd), [group](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(group);
    // One answer holds the whole list: no paging.
    return r.exchange(&client::AdminApi::GetAdminGroupMembers, groupId).render<membershipListPayload>();
  });
}

std::unique_ptr<cli::Command> newGroupMemberRemoveCmd() {
  // Unlike the deletes, removal runs without --yes.
  auto cmd = newVerb({.use = "remove",
                      .help = "Remove a principal from a Group",
                      .exchange = Exchange{.reader = readGroupBody, .accepted = 204, .reads = Reads::Status}});
  auto group = addMemberGroupFlag(*cmd);
  auto principal = addMemberPrincipalFlag(*cmd);
  auto kind = addMemberKindFlag(*cmd);
  // Nothing is printed from the answer: as in the Group delete, a 204 has no body to decode, so
  // the exchange ends in discard.
  return runs(std::move(cmd), [group, principal, kind](VerbRun& r) -> Result<void> {
    const codec::Uuid groupId = r.uuid(group);
    const codec::Uuid principalId = r.uuid(principal);
    TRY_ASSIGN(k, kind.parse());
    client::DeleteAdminGroupMemberParams params;
    // The parsed text comes from kPrincipalKind, which is built from the add request's enum, but
    // it is converted here to the delete parameters' own enum. The two must keep the same values,
    // or a member could be added under a kind that cannot be removed.
    params.Kind = client::DeleteAdminGroupMemberParamsKind(k);
    return r.exchange(&client::AdminApi::DeleteAdminGroupMember, groupId, principalId, &params).discard();
  });
}

// Nested under the group command, so its verbs are reached as "group member add", "group member
// list" and "group member remove". That keeps its list apart from the Group list of the same name.
std::unique_ptr<cli::Command> newGroupMemberCmd() {
  return withVerbs(newFamilyGroup("member", "Manage Group memberships"), newGroupMemberAddCmd(),
                   newGroupMemberListCmd(), newGroupMemberRemoveCmd());
}

}  // namespace

// The sole entry point of the family; the builders above are local to this source file. A new
// Group verb has to be added to this call, and a new membership verb to newGroupMemberCmd, or it
// cannot be reached from the command line.
std::unique_ptr<cli::Command> NewGroupCmd() {
  return withVerbs(newFamilyGroup("group", "Manage Groups (admin)",
                                  "Manage the Groups of a Domain through the /v1/admin/groups endpoints. Groups\n"
                                  "carry the Domain's membership graph: create, list, get, update and delete act\n"
                                  "on a Group, and the member subcommand on its memberships."),
                   newGroupCreateCmd(), newGroupListCmd(), newGroupGetCmd(), newGroupUpdateCmd(), newGroupDeleteCmd(),
                   newGroupMemberCmd());
}

}  // namespace ondrik::commands
