// project: create, list (optionally within one Domain), get, update and
// delete the Projects of a Domain.
#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// Builds the project commands and sends their requests through the generated Projects client. Each
// constructor declares a verb with its flags and attaches a lambda that checks identifiers, fills
// a request record where one is needed, and makes the exchange. Create, get and update print the
// returned Project through projectPayload, list pages through fetchProjectPage, and delete reads
// only the status. This reader is shared by all five verbs, so their body errors are labelled
// alike.
constexpr BodyReader readProjectBody{"project"};

// The one row every Project command prints for a Project; the description
// and the sub-range show only in json and yaml.
output::Row projectRow(const client::ProjectResponse& p) {
  // The fourth cell is the Name field, shown under the heading DISPLAY_NAME. It matches the
  // --display-name flag, which fills the same field on create and update.
  return {cellUuid(p.Id), cellUuid(p.DomainId), p.Slug, p.Name, cellTime(p.CreatedAt)};
}

// Serves the single record and the list alike, so a Project looks the same from every verb that
// prints one. The headings must stay in the order of projectRow.
struct projectTable {
  static std::vector<std::string> Headers() { return {"ID", "DOMAIN", "SLUG", "DISPLAY_NAME", "CREATED_AT"}; }
  static constexpr auto Row = projectRow;
};

using projectPayload = recordPayload<client::ProjectResponse, projectTable>;
using projectListPayload = listPayload<client::ProjectList, projectTable>;

// Accepts 201 alone, so another success status, such as 200, does not count as a created Project.
std::unique_ptr<cli::Command> newProjectCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Create a Project",
                      .exchange = Exchange{.step = Step::Post, .reader = readProjectBody, .accepted = 201}});
  auto& f = cmd->flags();
  auto domain = addRequiredString(*cmd, "domain", "parent Domain UUID", Kind::Uuid);
  auto slug = addRequiredString(*cmd, "slug", "kebab-case URL handle");
  // The flag is called display-name while the request field is Name. The extra text tells the user
  // which JSON field it ends up in.
  auto name = requiredFlag(*cmd, f.addString("display-name", "", "human-readable Project name"),
                           {.after = ", maps to JSON field name"});
  auto description = f.addString("description", "", "optional free-form description");
  auto subRange =
      f.addString("sub-range-cidr", "",
                  "optional canonical RFC 4632 sub-range reservation inside the parent Domain mesh-CIDR", Kind::Cidr);
  return runs(std::move(cmd), [domain, slug, name, description, subRange](VerbRun& r) -> Result<void> {
    // The only value parsed into another type here; the slug, name and range are passed on as
    // strings.
    const codec::Uuid domainId = r.uuid(domain);
    // The server judges the handle and the address range.
    client::ProjectCreateRequest body;
    body.DomainId = domainId;
    body.Slug = *slug;
    body.Name = *name;
    // An empty text leaves the optional field unset, whether the flag was omitted or given as "".
    // Update differs: there an empty description is a value of its own and clears the old one.
    if (!description->empty()) body.Description = *description;
    if (!subRange->empty()) body.SubRangeCidr = *subRange;
    return r.exchange(&client::ProjectsApi::CreateProject, body).render<projectPayload>();
  });
}

// One page of Projects; the Domain filter goes with every page.
Result<Page<client::ProjectList>> fetchProjectPage(const VerbRun& r, const std::optional<codec::Uuid>& domain,
                                                   std::optional<int> limit, const std::string& cursor) {
  // Called once for each page with a new cursor. Filter and limit are set again each time, because
  // a page asked for without the filter could bring in Projects of other Domains.
  client::ListProjectsParams params;
  setPaging(params, limit, cursor);
  // An empty optional leaves the filter out, and the list then covers more than one Domain.
  params.DomainId = domain;
  return r.exchange(&client::ProjectsApi::ListProjects, &params).page<client::ProjectList>();
}

std::unique_ptr<cli::Command> newProjectListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Projects",
                      .exchange = Exchange{.step = Step::Get, .reader = readProjectBody, .reads = Reads::Page}});
  // An empty --domain counts as not given, so a script can pass a blank variable and get the
  // unfiltered list instead of a UUID error.
  auto domain = emptyMeansUnset(cmd->flags().addString(
      "domain", "", "optional parent Domain UUID filter (forwarded to the server as domain_id)", Kind::Uuid));
  // Offers the flag for fetching all pages, which the two policy lists leave out.
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  return runs(std::move(cmd), [domain, paging](VerbRun& r) -> Result<void> {
    // Resolved once, ahead of the paging. The callback below refers to this local, which outlives
    // the renderList call.
    const std::optional<codec::Uuid> domainId = r.optionalUuid(domain);
    return renderList<projectListPayload>(r, paging, [&r, &paging, &domainId](const std::string& cursor) {
      return fetchProjectPage(r, domainId, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newProjectGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a Project by ID",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readProjectBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // Needs no Domain: the Project UUID alone identifies the record in this operation.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::ProjectsApi::GetProject, id).render<projectPayload>();
  });
}

// Sends only the fields whose flags were given, so leaving a flag out keeps the stored value. That
// is why the lambda goes by whether a flag was given and not by whether its value is empty.
std::unique_ptr<cli::Command> newProjectUpdateCmd() {
  auto cmd = newVerb({.use = "update <id>",
                      .help = "Update a Project (sparse fields)",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Patch, .reader = readProjectBody}});
  auto& f = cmd->flags();
  auto name = f.addString("display-name", "", "new human-readable Project name (maps to JSON field name)");
  auto description = f.addString("description", "", "new free-form description (empty string clears it)");
  auto subRange = f.addString("sub-range-cidr", "", "new canonical RFC 4632 sub-range reservation", Kind::Cidr);
  auto release = f.addBool("release-sub-range", false, "clear the existing sub-range reservation");
  // Either a new reservation or none at all.
  cmd->markMutuallyExclusive({subRange, release});
  // Names the same four flags as requireOneOf in the lambda. A new updatable field has to be added
  // to both lists and to the setIfGiven calls.
  cmd->declareAlternatives({name, description, subRange, release});
  return runs(std::move(cmd), [name, description, subRange, release](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    // Without this check, a call with just an identifier would send a patch that changes nothing.
    // It comes after the identifier, so a malformed id is reported first.
    TRY(r.requireOneOf({name, description, subRange, release}));
    client::ProjectPatchRequest body;
    setIfGiven(name, body.Name);
    // With --description "" the field is sent as an empty string, which clears the text. Without
    // the flag the field stays out of the body.
    setIfGiven(description, body.Description);
    setIfGiven(subRange, body.SubRangeCidr);
    setIfGiven(release, body.ReleaseSubRange);  // a given false is sent as false
    return r.exchange(&client::ProjectsApi::PatchProject, id, body).render<projectPayload>();
  });
}

// Expects exactly 204, where the deletion of a Policy takes any success status. It prints no
// notice of its own.
std::unique_ptr<cli::Command> newProjectDeleteCmd() {
  auto cmd = newVerb({.use = "delete <id>",
                      .help = "Delete a Project",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readProjectBody, .accepted = 204, .reads = Reads::Status}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::ProjectsApi::DeleteProject, id).discard();
  });
}

}  // namespace

// The verbs are handed over in the order create, list, get, update, delete. They live in the
// unnamed namespace, so this function is the way to reach them from other sources.
std::unique_ptr<cli::Command> NewProjectCmd() {
  return withVerbs(newFamilyGroup("project", "Manage Projects",
                                  "Manage Projects through the /v1/projects endpoints.\n\n"
                                  "A Project lives inside exactly one Domain and owns its mesh-IP sub-range\n"
                                  "reservation. The parent Domain is required at creation (--domain) and an\n"
                                  "optional filter when listing."),
                   newProjectCreateCmd(), newProjectListCmd(), newProjectGetCmd(), newProjectUpdateCmd(),
                   newProjectDeleteCmd());
}

}  // namespace ondrik::commands
