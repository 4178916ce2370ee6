// secret: the metadata-only inventory of a Project's secret store. Names and
// served versions only; no command here reveals a stored value.
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// Each verb speaks for itself ("secret list: parse response: ..."): an empty
// 200 body is undecodable, not an empty page.
constexpr BodyReader readSecretBody{
    "secret", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb, .readError = Names::Verb}};

// Headings and cells are matched by position, so a new column needs a change in both functions. An
// entry named db at version 3 gives the row db, 3.
struct secretInventoryTable {
  static std::vector<std::string> Headers() { return {"NAME", "CURRENT_VERSION"}; }
  static output::Row Row(const client::ProjectSecretRef& s) { return {s.Name, cellInt(s.CurrentVersion)}; }
};

using secretInventoryListPayload = listPayload<client::ProjectSecretList, secretInventoryTable>;

// Declares the flags first, because runs takes over cmd and leaves the local pointer null.
std::unique_ptr<cli::Command> newSecretListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Secret Store inventory entries for a Project",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readSecretBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody},
                      .flagFault = Fault::InputValidation});
  auto project = addRequiredString(*cmd, "project", "owning Project UUID", Kind::Uuid);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  // The flag handles are copied into the closure, which runs after this constructor has returned.
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);  // exit 2
    // This inner callback may hold references, since the run and the values it uses live until
    // renderList returns. It receives the cursor of the page to fetch, while the project stays the
    // same for the whole listing.
    return renderList<secretInventoryListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      client::ListProjectSecretsParams params;
      // Limit and cursor must be in place before the exchange, which is handed the address of
      // params.
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListProjectSecrets, projectId, &params)
          .page<client::ProjectSecretList>();
    });
  });
}

}  // namespace

// The group's single verb is list. A further verb would have to keep the promise in the help text
// that no stored value is revealed.
std::unique_ptr<cli::Command> NewSecretCmd() {
  return withVerbs(newFamilyGroup("secret", "Inspect the metadata-only Secret Store inventory",
                                  "Inspect a Project's Secret Store inventory. Its one read surface is the paged\n"
                                  "listing of secret names and versions under /v1/projects/{projectId}/secrets.\n\n"
                                  "Each entry reports a secret's name and the version currently served, never its\n"
                                  "value, backing path or wrapping material; no command of this family reveals a\n"
                                  "stored value."),
                   newSecretListCmd());
}

}  // namespace ondrik::commands
