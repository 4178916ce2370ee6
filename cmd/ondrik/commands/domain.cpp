// domain: create, list, get (by identifier or slug), update and delete the
// tenancy roots of the platform.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_domains.gen.h"

namespace ondrik::commands {
namespace {

constexpr BodyReader readDomainBody{"domain"};

// The one row every Domain command prints for a Domain.
output::Row domainRow(const client::DomainResponse& d) {
  // The cells pair by position with domainTable::Headers, so a column is added, moved or dropped
  // in both places together.
  return {cellUuid(d.Id), d.Slug, d.Name, cellTime(d.CreatedAt)};
}

struct domainTable {
  static std::vector<std::string> Headers() { return {"ID", "SLUG", "DISPLAY_NAME", "CREATED_AT"}; }
  static constexpr auto Row = domainRow;
};

using domainPayload = recordPayload<client::DomainResponse, domainTable>;
using domainListPayload = listPayload<client::DomainList, domainTable>;

// One page of Domains; limit and cursor are sent only when set. Errors carry
// the run's path: the list command's, whichever command pages.
// A page of Domains: the list's exchange, also walked by get's slug lookup.
const Exchange kDomainPage{.step = Step::Get, .reader = readDomainBody, .reads = Reads::Page};

Result<Page<client::DomainList>> fetchDomainPage(const VerbRun& r, std::optional<int> limit,
                                                 const std::string& cursor) {
  // Both the list command and get's slug lookup come through here, so the exchange is named
  // explicitly instead of taken from the verb: get's own verb is set up for reading one record,
  // not a page.
  client::ListDomainsParams params;
  setPaging(params, limit, cursor);
  return r.exchange(kDomainPage, &client::DomainsApi::ListDomains, &params).page<client::DomainList>();
}

std::unique_ptr<cli::Command> newDomainCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Create a Domain",
                      .exchange = Exchange{.step = Step::Post, .reader = readDomainBody, .accepted = 201}});
  auto& f = cmd->flags();
  auto slug = addRequiredString(*cmd, "slug", "kebab-case URL handle");
  // The user's --display-name ends up in the request's Name; the help suffix tells the user about
  // the differing JSON name.
  auto name = requiredFlag(*cmd, f.addString("display-name", "", "human-readable Domain name"),
                           {.after = ", maps to JSON field name"});
  auto description = f.addString("description", "", "optional free-form description");
  auto meshCidr = addRequiredString(*cmd, "mesh-cidr", "canonical RFC 4632 mesh-IP pool", Kind::Cidr);
  // The handles are captured by value because the lambda runs after this function has returned.
  // They are dereferenced only inside it, once the command line has been read.
  return runs(std::move(cmd), [slug, name, description, meshCidr](VerbRun& r) -> Result<void> {
    // The server validates the handle and the pool; nothing is checked here.
    client::DomainCreateRequest body;
    body.Name = *name;
    body.Slug = *slug;
    body.MeshCidr = *meshCidr;
    // An empty description is left out of the request, so --description "" creates the same Domain
    // as no flag at all. Update differs: there a given empty string is sent.
    if (!description->empty()) body.Description = *description;
    return r.exchange(&client::DomainsApi::CreateDomain, body).render<domainPayload>();
  });
}

std::unique_ptr<cli::Command> newDomainListCmd() {
  auto cmd = newVerb({.use = "list", .help = "List Domains", .exchange = kDomainPage});
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  auto slug = cmd->flags().addString("slug", "", "client-side slug filter (server has no slug query parameter)");
  return runs(std::move(cmd), [paging, slug](VerbRun& r) -> Result<void> {
    // Capturing r and paging by reference is enough here, since fetch is used only while this
    // run's renderList call is active.
    auto fetch = [&r, &paging](const std::string& cursor) { return fetchDomainPage(r, paging.sentLimit(), cursor); };
    // An empty --slug means no filter, not a search for an empty slug.
    if (slug->empty()) return renderList<domainListPayload>(r, paging, fetch);
    // The filter keeps the page's cursor and reason; only items go.
    return renderList<domainListPayload>(r, paging, fetch,
                                         [&slug](const client::DomainResponse& d) { return d.Slug == *slug; });
  });
}

// The server has no lookup by slug: walk the list until the slug turns up.
Result<void> getDomainBySlug(const VerbRun& r, const std::string& slug) {
  const VerbRun list = r.withPath("domain list");
  // No limit is passed, so the page size is left to the server; the cursor alone moves the walk
  // forward.
  auto fetch = [&list](const std::string& cursor) { return fetchDomainPage(list, std::nullopt, cursor); };
  const FindBounds bounds{.items = kMaxGatheredItems, .suffix = " while resolving slug " + quote(slug)};
  // The predicate compares whole slugs. A page that fails to load returns from here with its own
  // error, so the check below deals only with a walk that worked but found nothing.
  TRY_ASSIGN(found, findInPages<client::DomainList>(r, bounds, fetch,
                                                    [&slug](const client::DomainResponse& d) { return d.Slug == slug; }));
  if (!found.has_value()) return failf("domain get: no Domain with slug {}", quote(slug));
  return r.render(domainPayload(std::move(*found)));
}

std::unique_ptr<cli::Command> newDomainGetCmd() {
  auto cmd = newVerb({.use = "get <id-or-slug>",
                      .help = "Get a Domain by ID or slug",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readDomainBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // Anything the UUID parser accepts is an identifier, never a slug.
    if (auto id = codec::Uuid::parse(r.arg(0)); id.has_value())
      return r.exchange(&client::DomainsApi::GetDomain, *id).render<domainPayload>();
    // Whatever fails to parse as a UUID lands here, so a mistyped identifier is searched for as a
    // slug and is reported as "no Domain with slug".
    return getDomainBySlug(r, r.arg(0));
  });
}

std::unique_ptr<cli::Command> newDomainUpdateCmd() {
  auto cmd = newVerb({.use = "update <id>",
                      .help = "Update a Domain (sparse fields)",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Patch, .reader = readDomainBody}});
  auto& f = cmd->flags();
  auto name = f.addString("display-name", "", "new human-readable Domain name (maps to JSON field name)");
  auto description = f.addString("description", "", "new free-form description (empty string clears it)");
  auto meshCidr = f.addString("mesh-cidr", "", "new canonical RFC 4632 mesh-IP pool", Kind::Cidr);
  // The same three flags appear here, in requireOneOf and in the setIfGiven calls. A new updatable
  // field has to be added to all three, or it is either refused when given alone or silently not
  // sent.
  cmd->declareAlternatives({name, description, meshCidr});
  return runs(std::move(cmd), [name, description, meshCidr](VerbRun& r) -> Result<void> {
    // Unlike get, update takes only a UUID. A bad one returns here, before the body is built or
    // anything is sent.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    TRY(r.requireOneOf({name, description, meshCidr}));
    client::DomainPatchRequest body;
    // What counts is whether the flag was given, not whether its value is empty: --description ""
    // sends an empty string that clears the text, while leaving the flag out keeps the field out
    // of the patch.
    setIfGiven(name, body.Name);
    setIfGiven(description, body.Description);
    setIfGiven(meshCidr, body.MeshCidr);
    return r.exchange(&client::DomainsApi::PatchDomain, id, body).render<domainPayload>();
  });
}

std::unique_ptr<cli::Command> newDomainDeleteCmd() {
  auto cmd = newVerb({.use = "delete <id>",
                      .help = "Delete a Domain",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readDomainBody, .accepted = 204, .reads = Reads::Status}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // Success is a bare 204 with no record to decode or print, which is why the exchange reads the
    // status only and the result is discarded. As with update, a slug is not accepted as the
    // argument.
    return r.exchange(&client::DomainsApi::DeleteDomain, id).discard();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewDomainCmd() {
  return withVerbs(newFamilyGroup("domain", "Manage Domains",
                                  "Manage Domains through the /v1/domains endpoints.\n\n"
                                  "The Domain is the tenancy root: every Project, Identity, Group and Resource\n"
                                  "belongs to exactly one Domain. Per-Domain identities, invitations and IdP\n"
                                  "bindings live under the identity and domain-idp command families."),
                   newDomainCreateCmd(), newDomainListCmd(), newDomainGetCmd(), newDomainUpdateCmd(),
                   newDomainDeleteCmd());
}

}  // namespace ondrik::commands
