// bridge: the bridge networking of one bridge Resource: its relay, its
// user-access providers, its public-ingress rules and its site-to-site
// tunnels, each addressed by --project-id and --resource-id.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// "bridge: read body: ...", "bridge: parse response: ...".
constexpr BodyReader readBridgeBody{"bridge"};

// ---------------------------------------------------------------------------
// Identifiers and enumerated values every subgroup shares.

struct bridgeIDFlags {
  // Handles to the flags, not their values. Both have the same type, so swapping the two
  // initialisers in bindBridgeIDFlags would still compile and would send each UUID in the other's
  // place.
  cli::StringFlag projectID;
  cli::StringFlag resourceID;
};

// --project-id and --resource-id, both required; every leaf carries them
// first.
bridgeIDFlags bindBridgeIDFlags(cli::Command& cmd) {
  // Members of a braced list are evaluated from left to right, so --project-id is registered
  // before --resource-id.
  return {addProjectIdFlag(cmd), addRequiredString(cmd, "resource-id", "owning bridge Resource UUID", Kind::Uuid)};
}

// The parsed counterpart of bridgeIDFlags, in the order in which the API calls take the
// identifiers: project, then resource.
struct bridgeIDs {
  codec::Uuid project;
  codec::Uuid resource;
};

// To be called from a run function, once the command line has been parsed; while the command is
// being built the flags hold no user input yet. Each bridge verb calls it first, so the
// identifiers are dealt with before the slug or the body.
bridgeIDs bridgeIDsOf(const VerbRun& r, const bridgeIDFlags& ids) {
  return bridgeIDs{r.uuid(ids.projectID), r.uuid(ids.resourceID)};
}

// The slug argument is sent as typed: the request builder escapes it into
// one path segment and refuses "." and "..", which would leave it. Only a
// deletion refuses the empty slug itself, whose request would address the
// whole collection.
Result<void> refuseEmptySlug(const std::string& slug) {
  // Needed beside exactArgs(1), which counts arguments and does not look at them: delete "" has
  // one argument and gets as far as this test.
  if (slug.empty()) return fail(NewInputValidationError("slug: {} does not name a single path segment", quote(slug)));
  return ok();
}

// The values come from the generated provider-kind type as a whole, whereas the tunnel kinds below
// are listed one by one. A bad value is reported as an input-validation fault, like the other
// local refusals of this family.
const EnumSpec kUserAccessKind{"user-access provider kind",
                               enumValues<client::BridgeUserAccessProviderKind>(),
                               EnumMatch::Normalised,
                               Fault::InputValidation};
// Listed by hand to fix the order: wireguard, ipsec, openvpn. A further tunnel kind has to be
// added to this list before --kind can offer it.
const EnumSpec kSiteToSiteKind{"site-to-site tunnel kind",
                               enumValues(inHelpOrder({client::BridgeSiteToSiteTunnelKindWireguard,
                                                       client::BridgeSiteToSiteTunnelKindIpsec,
                                                       client::BridgeSiteToSiteTunnelKindOpenvpn})),
                               EnumMatch::Normalised,
                               Fault::InputValidation};
// Belongs to the --routing-policy of site-to-site, which picks one of a few names. The user-access
// flag of the same name is something else, a JSON document, and does not use this specification.
const EnumSpec kSiteToSiteRoutingPolicy{"site-to-site routing policy",
                                        enumValues<client::BridgeSiteToSiteTunnelRoutingPolicy>(),
                                        EnumMatch::Normalised,
                                        Fault::InputValidation};


// ---------------------------------------------------------------------------
// The shapes of list, get and delete, the same in the three subgroups.

template <class Payload, class Op>
std::unique_ptr<cli::Command> bridgeListVerb(std::string shortHelp, Op op) {
  // The caller names Payload, the output shape, and the compiler deduces Op, a pointer to a member
  // function of the generated API class. One body can thus serve three operations whose response
  // types differ.
  auto cmd = newVerb(
      {.use = "list", .help = std::move(shortHelp), .exchange = Exchange{.step = Step::Get, .reader = readBridgeBody}});
  auto ids = bindBridgeIDFlags(*cmd);
  // Both captures are copies, because the lambda runs long after this builder has returned and its
  // parameters are gone.
  return runs(std::move(cmd), [ids, op](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    // The word "template" is required: the type of the exchange depends on Op, and without it the
    // compiler would read the following < as a comparison.
    return r.exchange(op, id.project, id.resource).template render<Payload>();
  });
}

template <class Payload, class Op>
std::unique_ptr<cli::Command> bridgeGetVerb(std::string shortHelp, Op op) {
  // exactArgs(1) is what makes r.arg(0) below valid; relaxing it would call for a check of its own
  // before the argument is read.
  auto cmd = newVerb({.use = "get <slug>",
                      .help = std::move(shortHelp),
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readBridgeBody}});
  auto ids = bindBridgeIDFlags(*cmd);
  return runs(std::move(cmd), [ids, op](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    return r.exchange(op, id.project, id.resource, r.arg(0)).template render<Payload>();
  });
}

// The family's deletions refuse with an input-validation error, before the
// identifiers are looked at.
template <class Op>
std::unique_ptr<cli::Command> bridgeDeleteVerb(std::string shortHelp, Op op) {
  // Takes no Payload parameter, unlike list and get: a deletion is answered by status 204 alone,
  // so there is no record to show.
  auto cmd = newVerb({.use = "delete <slug>",
                      .help = std::move(shortHelp),
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{.fault = Fault::InputValidation},
                      .exchange = Exchange{.reader = readBridgeBody, .accepted = 204, .reads = Reads::Status}});
  auto ids = bindBridgeIDFlags(*cmd);
  return runs(std::move(cmd), [ids, op](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    // Has to stand before the exchange, so that an empty slug is refused without any request being
    // sent. It comes after the identifiers, so a bad UUID is reported ahead of a bad slug.
    TRY(refuseEmptySlug(r.arg(0)));
    return r.exchange(op, id.project, id.resource, r.arg(0)).discard();
  });
}

// Create and update, the same in the three subgroups but for the flags and
// the body they make (the subgroup's aggregate, below): create takes the slug
// from --slug (after the identifiers, before the subgroup's flags), update
// from its argument; the identifiers are checked first, then the slug, then
// the body.
template <class A>
std::unique_ptr<cli::Command> bridgeCreateVerb() {
  // A is one of the aggregate structs below. Its names complete the help text: with one =
  // "public-ingress rule" the line reads "Create a bridge public-ingress rule".
  auto cmd = newVerb({.use = "create",
                      .help = fmt::format("Create a bridge {}", A::one),
                      .exchange = Exchange{.step = Step::Post, .reader = readBridgeBody, .accepted = 201}});
  auto ids = bindBridgeIDFlags(*cmd);
  // Create has no positional argument, so the slug arrives as a required flag. For user-access,
  // whose identity is "provider", the help reads "stable provider identity within the Resource".
  auto slug = addRequiredString(*cmd, "slug", fmt::format("stable {} identity within the Resource", A::identity));
  // The type of flags differs from one aggregate to the next; it only has to be what the same
  // aggregate's createBody accepts.
  const auto flags = A::bind(*cmd);
  return runs(std::move(cmd), [ids, slug, flags](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    // A refused flag value returns from here, before anything is sent. The builder leaves the slug
    // out, because the same template also makes the update body, where the slug is part of the
    // request's address; create adds it on the next line.
    TRY_ASSIGN(body, A::createBody(r, flags));
    body.Slug = *slug;
    return r.exchange(A::create, id.project, id.resource, body).template render<typename A::Payload>();
  });
}

template <class A>
std::unique_ptr<cli::Command> bridgeUpdateVerb() {
  // The request is a PATCH, yet the flags are those of create and the same ones are required. To
  // change only the port of an ingress rule, the user must still repeat --sni-host and
  // --target-node-id.
  auto cmd = newVerb({.use = "update <slug>",
                      .help = fmt::format("Replace a bridge {} configuration", A::one),
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Patch, .reader = readBridgeBody}});
  auto ids = bindBridgeIDFlags(*cmd);
  const auto flags = A::bind(*cmd);
  return runs(std::move(cmd), [ids, flags](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    TRY_ASSIGN(body, A::updateBody(r, flags));
    // The slug goes in as the last path parameter, ahead of the body. It is passed on as typed,
    // with no local test for an empty one.
    return r.exchange(A::update, id.project, id.resource, r.arg(0), body).template render<typename A::Payload>();
  });
}

// A subgroup addressed by slug, from its aggregate: list, get, create, update
// and delete, their help lines made from the aggregate's names.
template <class A>
std::unique_ptr<cli::Command> newBridgeSlugGroup() {
  // The place where an aggregate's contract shows: it must supply four names, two payload types,
  // bind, the two body builders and five API operations. A missing member is a compile error at
  // this instantiation, not a fault at run time.
  return withVerbs(newFamilyGroup(std::string(A::group), fmt::format("Manage bridge {}", A::many)),
                   bridgeListVerb<typename A::ListPayload>(fmt::format("List bridge {}", A::many), A::list),
                   bridgeGetVerb<typename A::Payload>(fmt::format("Get a bridge {} by slug", A::one), A::get),
                   bridgeCreateVerb<A>(), bridgeUpdateVerb<A>(),
                   bridgeDeleteVerb(fmt::format("Delete a bridge {}", A::one), A::remove));
}

// ---------------------------------------------------------------------------
// relay

struct bridgeRelayTable {
  // The relay has neither an id nor a slug of its own; the Resource it belongs to identifies it,
  // hence RESOURCE_ID as the first column.
  static std::vector<std::string> Headers() { return {"RESOURCE_ID", "ENABLED", "LISTEN_PORT", "UPDATED_AT"}; }
  // The cells follow the headings above by position, so both must change together.
  static output::Row Row(const client::BridgeRelayResponse& r) {
    return {cellUuid(r.ResourceId), cellBool(r.Enabled), cellInt(r.ListenPort), cellTime(r.UpdatedAt)};
  }
};

using bridgeRelayPayload = recordPayload<client::BridgeRelayResponse, bridgeRelayTable>;

// Written out instead of using bridgeGetVerb, which demands a slug argument; the two identifiers
// are all that is needed to address the relay.
std::unique_ptr<cli::Command> newBridgeRelayGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Get the bridge relay configuration",
                      .exchange = Exchange{.reader = readBridgeBody}});
  auto ids = bindBridgeIDFlags(*cmd);
  return runs(std::move(cmd), [ids](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    return r.exchange(&client::ProjectsApi::GetBridgeRelay, id.project, id.resource).render<bridgeRelayPayload>();
  });
}

// Answers with the same payload type as get, so the configuration that results is printed in the
// same four columns.
std::unique_ptr<cli::Command> newBridgeRelayConfigureCmd() {
  auto cmd = newVerb({.use = "configure",
                      .help = "Replace the bridge relay configuration",
                      .exchange = Exchange{.step = Step::Put, .reader = readBridgeBody}});
  auto ids = bindBridgeIDFlags(*cmd);
  auto& f = cmd->flags();
  // The 0 is a placeholder, as the flag is required. A port typed as 0 is not refused here but
  // sent on as it is.
  auto listenPort = requiredFlag(*cmd, f.addInt("listen-port", 0, "UDP port the relay listens on"));
  // Deliberately not wrapped in requiredFlag: leaving it out has a meaning of its own, given where
  // the body is filled.
  auto enabled = f.addBool("enabled", false, "whether the relay is active");
  return runs(std::move(cmd), [ids, listenPort, enabled](VerbRun& r) -> Result<void> {
    const bridgeIDs id = bridgeIDsOf(r, ids);
    // A PUT replaces the whole configuration: without --enabled the relay
    // is disabled. The server judges the port.
    client::BridgeRelayConfigureRequest body;
    // Both fields are assigned on each run and the current configuration is not fetched first.
    // Changing only the port of an active relay therefore means giving --enabled again.
    body.Enabled = *enabled;
    body.ListenPort = *listenPort;
    return r.exchange(&client::ProjectsApi::ConfigureBridgeRelay, id.project, id.resource, body)
        .render<bridgeRelayPayload>();
  });
}

// The one subgroup put together by hand, as it has two verbs and no slug.
std::unique_ptr<cli::Command> newBridgeRelayCmd() {
  return withVerbs(newFamilyGroup("relay", "Inspect and configure the per-Resource bridge relay"),
                   newBridgeRelayGetCmd(), newBridgeRelayConfigureCmd());
}

// ---------------------------------------------------------------------------
// user-access

output::Row bridgeUserAccessRow(const client::BridgeUserAccessProviderResponse& p) {
  // The secret reference is an opaque name, printed as received.
  return {cellUuid(p.Id), p.Slug,           p.Kind.str(), p.InterfaceName, cellInt(p.ListenPort),
          cellInt(p.MaxPeers), p.AuthSecretRef};
}

// Shared by the single-record and the list payload, so get, create, update and list print alike.
// The list payload is also told which member of the response holds the entries, here Providers.
struct bridgeUserAccessTable {
  static std::vector<std::string> Headers() {
    // Seven headings for the seven cells of bridgeUserAccessRow, in the same order.
    return {"ID", "SLUG", "KIND", "INTERFACE", "LISTEN_PORT", "MAX_PEERS", "AUTH_SECRET_REF"};
  }
  static constexpr auto Row = bridgeUserAccessRow;
};

using bridgeUserAccessPayload = recordPayload<client::BridgeUserAccessProviderResponse, bridgeUserAccessTable>;
using bridgeUserAccessListPayload = listPayload<client::BridgeUserAccessProviderList, bridgeUserAccessTable,
                                                &client::BridgeUserAccessProviderList::Providers>;

// The routing-policy document: a JSON object, or null for none.
Result<codec::Nullable<codec::JsonObject>> parseBridgeRoutingPolicyJSON(const cli::StringFlag& flag) {
  // The flag's name is part of the message text, so renaming the flag in bindUserAccessFlags means
  // changing it here too.
  return parseJSONObject(*flag, "--routing-policy: invalid JSON object", Fault::InputValidation);
}

// The flags create and update share, after --slug on create.
struct userAccessFlags {
  // bindUserAccessFlags fills these members by position. Neighbours such as listenPort and
  // maxPeers share a type, so an exchanged pair would compile and quietly swap the two values.
  EnumFlag kind;
  cli::StringFlag interfaceName;
  cli::IntFlag listenPort;
  cli::IntFlag maxPeers;
  cli::StringFlag authSecretRef;
  cli::StringFlag routingPolicy;
};

userAccessFlags bindUserAccessFlags(cli::Command& cmd) {
  auto& f = cmd.flags();
  // The braced list is evaluated in order, so it settles two things at once: the order in which
  // the flags are registered and the member each handle lands in. All six flags are required, on
  // create and on update.
  return {
      requiredFlag(cmd, addEnumString(f, "kind", "provider technology", kUserAccessKind)),
      addRequiredString(cmd, "interface-name", "network interface the provider programs"),
      requiredFlag(cmd, f.addInt("listen-port", 0, "UDP port the provider listens on")),
      requiredFlag(cmd, f.addInt("max-peers", 0, "maximum number of peers the provider admits")),
      addRequiredString(cmd, "auth-secret-ref", "opaque reference to the provider's authentication material"),
      addRequiredString(cmd, "routing-policy", "routing-policy document as a JSON object", Kind::Json),
  };
}

// The body of create or update: the kind, then the routing policy, are the
// only local checks; every other field goes as typed.
template <class Body>
Result<Body> userAccessBody(const VerbRun&, const userAccessFlags& u) {
  // The unnamed VerbRun parameter is not needed for these fields; it is there because the create
  // and update verbs call each aggregate's builder with the same two arguments.
  TRY_ASSIGN(kind, u.kind.parse());
  TRY_ASSIGN(policy, parseBridgeRoutingPolicyJSON(u.routingPolicy));
  // Declared only once both checks have passed. The create and update request types have these
  // fields under the same names, which is what lets one template fill either.
  Body body;
  body.Kind = client::BridgeUserAccessProviderKind(std::move(kind));
  body.InterfaceName = *u.interfaceName;
  // No range test on the port or on the number of peers: a zero or a negative number typed by the
  // user is copied into the body like any other.
  body.ListenPort = *u.listenPort;
  body.MaxPeers = *u.maxPeers;
  body.AuthSecretRef = *u.authSecretRef;
  // No object travels as null.
  if (policy.isSet()) body.RoutingPolicy = std::move(policy.get());
  // Slug is still unset at this point, and bridgeCreateVerb fills it in; for an update the slug
  // travels in the path.
  return body;
}

// A compile-time description with static members only, passed as the template argument A and never
// created as an object. The four names feed the help texts, and the rest tells the generic verbs
// what to bind, build, call and print.
struct userAccessAggregate {
  static constexpr std::string_view group = "user-access", one = "user-access provider",
                                    many = "user-access providers", identity = "provider";
  using Payload = bridgeUserAccessPayload;
  using ListPayload = bridgeUserAccessListPayload;
  // Pointers to the functions above, so A::bind(*cmd) in the generic verbs is an ordinary call to
  // bindUserAccessFlags.
  static constexpr auto bind = &bindUserAccessFlags;
  // Two instantiations of one template, so a field added to userAccessBody goes into both requests
  // and must exist in both generated types.
  static constexpr auto createBody = &userAccessBody<client::BridgeUserAccessProviderCreateRequest>;
  static constexpr auto updateBody = &userAccessBody<client::BridgeUserAccessProviderUpdateRequest>;
  // The five API operations are member-function pointers with different signatures, which is why
  // the verb templates deduce the type of Op and do not fix it.
  static constexpr auto list = &client::ProjectsApi::ListBridgeUserAccessProviders;
  static constexpr auto get = &client::ProjectsApi::GetBridgeUserAccessProvider;
  static constexpr auto create = &client::ProjectsApi::CreateBridgeUserAccessProvider;
  static constexpr auto update = &client::ProjectsApi::UpdateBridgeUserAccessProvider;
  // Named remove because delete is a reserved word in C++.
  static constexpr auto remove = &client::ProjectsApi::DeleteBridgeUserAccessProvider;
};

// ---------------------------------------------------------------------------
// ingress

output::Row bridgeIngressRow(const client::BridgeIngressRuleResponse& rule) {
  // Six cells in the order of the headings below. AcmeAccountRef goes through cellText with a
  // fallback text, unlike Slug and SniHost, which are used directly.
  return {cellUuid(rule.Id),           rule.Slug,
          rule.SniHost,                cellUuid(rule.TargetNodeId),
          cellInt(rule.TargetPort),    cellText(rule.AcmeAccountRef, "")};
}

// Gives ingress its columns, as the user-access table does for providers; the list payload takes
// its entries from the member Rules.
struct bridgeIngressTable {
  static std::vector<std::string> Headers() {
    return {"ID", "SLUG", "SNI_HOST", "TARGET_NODE_ID", "TARGET_PORT", "ACME_ACCOUNT_REF"};
  }
  static constexpr auto Row = bridgeIngressRow;
};

using bridgeIngressPayload = recordPayload<client::BridgeIngressRuleResponse, bridgeIngressTable>;
using bridgeIngressListPayload =
    listPayload<client::BridgeIngressRuleList, bridgeIngressTable, &client::BridgeIngressRuleList::Rules>;

// Filled by position in bindIngressFlags. Three of the four members are string flags, so the
// compiler would not notice if, say, the host and the Node were exchanged.
struct ingressFlags {
  cli::StringFlag sniHost;
  cli::StringFlag targetNodeID;
  cli::IntFlag targetPort;
  cli::StringFlag acmeAccountRef;
};

ingressFlags bindIngressFlags(cli::Command& cmd) {
  // Three of these flags are required. The ACME reference alone is added straight to the flag set,
  // which leaves it optional.
  return {
      addRequiredString(cmd, "sni-host", "TLS SNI host the rule terminates"),
      addRequiredString(cmd, "target-node-id", "Node UUID the rule forwards to", Kind::Uuid),
      requiredFlag(cmd, cmd.flags().addInt("target-port", 0, "TCP port on the target Node")),
      cmd.flags().addString("acme-account-ref", "",
                            "opaque reference to the ACME account used to issue the certificate"),
  };
}

// The target Node, parsed by the frame, is the one local check; the ACME
// reference travels iff its flag was given, an empty value too.
template <class Body>
Result<Body> ingressBody(const VerbRun& r, const ingressFlags& g) {
  // Nothing in this function returns an error itself, yet the return type is a Result: the generic
  // verbs unwrap each builder with TRY_ASSIGN, so all builders need the same shape.
  Body body;
  body.SniHost = *g.sniHost;
  // The reason this builder uses its VerbRun, which the other two leave unnamed: the Node flag is
  // turned into a UUID through the run.
  body.TargetNodeId = r.uuid(g.targetNodeID);
  body.TargetPort = *g.targetPort;
  // The one conditional field. On an update without the flag the reference is left out of the
  // body's assignments, while the three other fields are always filled.
  setIfGiven(g.acmeAccountRef, body.AcmeAccountRef);
  return body;
}

// Supplies the same set of members as userAccessAggregate, so the generic group needs no special
// case for ingress.
struct ingressAggregate {
  static constexpr std::string_view group = "ingress", one = "public-ingress rule", many = "public-ingress rules",
                                    identity = "rule";
  using Payload = bridgeIngressPayload;
  using ListPayload = bridgeIngressListPayload;
  static constexpr auto bind = &bindIngressFlags;
  // The same builder for both requests; that create also carries a slug is settled in
  // bridgeCreateVerb.
  static constexpr auto createBody = &ingressBody<client::BridgeIngressRuleCreateRequest>;
  static constexpr auto updateBody = &ingressBody<client::BridgeIngressRuleUpdateRequest>;
  static constexpr auto list = &client::ProjectsApi::ListBridgeIngressRules;
  static constexpr auto get = &client::ProjectsApi::GetBridgeIngressRule;
  static constexpr auto create = &client::ProjectsApi::CreateBridgeIngressRule;
  static constexpr auto update = &client::ProjectsApi::UpdateBridgeIngressRule;
  static constexpr auto remove = &client::ProjectsApi::DeleteBridgeIngressRule;
};

// ---------------------------------------------------------------------------
// site-to-site

output::Row bridgeSiteToSiteRow(const client::BridgeSiteToSiteTunnelResponse& t) {
  // Joined with commas and no spaces, so prefixes A and B fill one cell as "A,B". The test comes
  // first because dereferencing an optional without a value is undefined behaviour; a tunnel
  // without the field gets an empty cell.
  const std::string subnets =
      t.AllowedSubnets.has_value() ? fmt::format("{}", fmt::join(*t.AllowedSubnets, ",")) : "";
  // Eight cells for eight headings. The joined subnets stand between the routing policy and the
  // secret reference, and both lists have to keep that order.
  return {cellUuid(t.Id), t.Slug, t.Kind.str(), t.RemoteHost, cellInt(t.RemotePort), t.RoutingPolicy.str(), subnets,
          t.AuthSecretRef};
}

// Used for single tunnels and for lists, whose entries come from the member Tunnels.
struct bridgeSiteToSiteTable {
  static std::vector<std::string> Headers() {
    return {"ID", "SLUG", "KIND", "REMOTE_HOST", "REMOTE_PORT", "ROUTING_POLICY", "ALLOWED_SUBNETS", "AUTH_SECRET_REF"};
  }
  static constexpr auto Row = bridgeSiteToSiteRow;
};

using bridgeSiteToSitePayload = recordPayload<client::BridgeSiteToSiteTunnelResponse, bridgeSiteToSiteTable>;
using bridgeSiteToSiteListPayload = listPayload<client::BridgeSiteToSiteTunnelList, bridgeSiteToSiteTable,
                                               &client::BridgeSiteToSiteTunnelList::Tunnels>;

// Again filled by position. kind and routingPolicy have the same type but different value lists,
// so exchanging them would compile and then check each value against the wrong list.
struct siteToSiteFlags {
  EnumFlag kind;
  cli::StringFlag remoteHost;
  cli::IntFlag remotePort;
  cli::StringFlag authSecretRef;
  cli::ListFlag allowedSubnets;
  EnumFlag routingPolicy;
};

siteToSiteFlags bindSiteToSiteFlags(cli::Command& cmd) {
  auto& f = cmd.flags();
  // The order here is the order of the struct's members and of flag registration. The subnets flag
  // is the exception among the six: its presence is left to siteToSiteBody, so binding it
  // elsewhere without that check would let an empty list through.
  return {
      requiredFlag(cmd, addEnumString(f, "kind", "tunnel technology", kSiteToSiteKind)),
      addRequiredString(cmd, "remote-host", "hostname or address of the remote tunnel endpoint"),
      requiredFlag(cmd, f.addInt("remote-port", 0, "port on the remote tunnel endpoint")),
      addRequiredString(cmd, "auth-secret-ref", "opaque reference to the tunnel's authentication material"),
      // Enforced by the run function: an empty value given alone passes the
      // parser but holds no prefix.
      requiredFlag(cmd, f.addStringSlice("allowed-subnets", {}, "CIDR prefixes the tunnel routes", Kind::Cidr),
                   {.after = ", repeatable", .by = CheckedBy::Run}),
      requiredFlag(cmd, addEnumString(f, "routing-policy", "traffic direction", kSiteToSiteRoutingPolicy)),
  };
}

// Kind, routing policy, then at least one prefix; the prefixes, the host,
// the port and the reference are the server's to judge.
template <class Body>
Result<Body> siteToSiteBody(const VerbRun&, const siteToSiteFlags& t) {
  // With several bad values the first in this order is the one reported: kind, then routing
  // policy, then the missing prefixes.
  TRY_ASSIGN(kind, t.kind.parse());
  TRY_ASSIGN(policy, t.routingPolicy.parse());
  // An empty list is also the flag's default. The test only counts entries; the text of a prefix
  // is not examined here.
  if (t.allowedSubnets->empty())
    return fail(NewInputValidationError("--allowed-subnets: at least one CIDR prefix is required"));
  // Reached only when all three local checks have passed, so a body is never built from a refused
  // flag.
  Body body;
  body.Kind = client::BridgeSiteToSiteTunnelKind(std::move(kind));
  body.RoutingPolicy = client::BridgeSiteToSiteTunnelRoutingPolicy(std::move(policy));
  body.RemoteHost = *t.remoteHost;
  body.RemotePort = *t.remotePort;
  body.AuthSecretRef = *t.authSecretRef;
  body.AllowedSubnets = *t.allowedSubnets;
  return body;
}

// The third description for newBridgeSlugGroup. A further slug-addressed subgroup needs a struct
// of this shape and one more entry in NewBridgeCmd.
struct siteToSiteAggregate {
  static constexpr std::string_view group = "site-to-site", one = "site-to-site tunnel",
                                    many = "site-to-site tunnels", identity = "tunnel";
  using Payload = bridgeSiteToSitePayload;
  using ListPayload = bridgeSiteToSiteListPayload;
  static constexpr auto bind = &bindSiteToSiteFlags;
  // Both requests go through the same checks, so an update cannot drop all the prefixes of a
  // tunnel either: it too needs at least one.
  static constexpr auto createBody = &siteToSiteBody<client::BridgeSiteToSiteTunnelCreateRequest>;
  static constexpr auto updateBody = &siteToSiteBody<client::BridgeSiteToSiteTunnelUpdateRequest>;
  static constexpr auto list = &client::ProjectsApi::ListBridgeSiteToSiteTunnels;
  static constexpr auto get = &client::ProjectsApi::GetBridgeSiteToSiteTunnel;
  static constexpr auto create = &client::ProjectsApi::CreateBridgeSiteToSiteTunnel;
  static constexpr auto update = &client::ProjectsApi::UpdateBridgeSiteToSiteTunnel;
  static constexpr auto remove = &client::ProjectsApi::DeleteBridgeSiteToSiteTunnel;
};

}  // namespace

// Assembles the family, with the relay first and then the three slug groups. Each
// newBridgeSlugGroup call instantiates all five verbs for its aggregate, so a mismatch between a
// struct and the templates shows when this file is compiled.
std::unique_ptr<cli::Command> NewBridgeCmd() {
  return withVerbs(newFamilyGroup("bridge", "Manage bridge networking on a Resource",
                                  "Manage the bridge networking sub-aggregates of a bridge Resource: the relay\n"
                                  "singleton, user-access providers, public-ingress rules and site-to-site\n"
                                  "tunnels.\n\n"
                                  "Every subgroup is addressed by --project-id and --resource-id."),
                   newBridgeRelayCmd(), newBridgeSlugGroup<userAccessAggregate>(),
                   newBridgeSlugGroup<ingressAggregate>(), newBridgeSlugGroup<siteToSiteAggregate>());
}

}  // namespace ondrik::commands
