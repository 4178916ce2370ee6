// hook: the read-only view of the hooks that the node agent discovered on
// Nodes; list one page, or find one hook by name.
#include <cstddef>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_hooks.gen.h"

namespace ondrik::commands {
namespace {

// Builds a command group whose two verbs both call ListHooks and decode client::HookList pages.
// The list verb turns its flags into request parameters and renders through hookListPayload; the
// get verb walks the pages until a record's Name equals its argument and renders that one record
// through hookPayload. Both payloads take their columns from hookTable, so a hook has the same
// cells in either table. NewHookCmd stands outside the unnamed namespace and joins the verbs into
// the group.
constexpr BodyReader readHookBody{"hook"};

// The most list pages that `hook get` reads.
constexpr std::size_t hookGetScanPageCap = 1000;

// Cells are matched to hookTable::Headers() by position, so a column is added, moved or dropped in
// both places at once.
output::Row hookRow(const client::DiscoveredHook& h) {
  return {h.Name, cellUuid(h.NodeId), cellUuid(h.DomainId), h.ImageDigest, cellBool(h.ImageDigestMatch)};
}

// The column set as a type, so that recordPayload and listPayload can both take it as a template
// argument.
struct hookTable {
  static std::vector<std::string> Headers() {
    return {"NAME", "NODE_ID", "DOMAIN_ID", "IMAGE_DIGEST", "IMAGE_DIGEST_MATCH"};
  }
  static constexpr auto Row = hookRow;
};

using hookPayload = recordPayload<client::DiscoveredHook, hookTable>;
using hookListPayload = listPayload<client::HookList, hookTable>;

std::unique_ptr<cli::Command> newHookListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List discovered hooks visible to the caller",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readHookBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto& f = cmd->flags();
  auto domain = emptyMeansUnset(f.addString("domain-id", "", "optional owning-Domain UUID filter", Kind::Uuid));
  auto project = emptyMeansUnset(f.addString("project-id", "", "optional Project UUID filter", Kind::Uuid));
  // Absent, true and false are three different requests, and the default false cannot tell the
  // first from the last. The handler therefore goes through setIfGiven instead of reading the
  // value alone.
  auto digestMatch =
      f.addBool("image-digest-match", false, "drift filter: true returns only matching digests, false only mismatches");
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  // The flag handles are captured by value because the command keeps this lambda and runs it after
  // newHookListCmd has returned; references to these locals would dangle.
  return runs(std::move(cmd), [domain, project, digestMatch, paging](VerbRun& r) -> Result<void> {
    client::ListHooksParams params;
    const std::optional<codec::Uuid> domainId = r.optionalUuid(domain);
    const std::optional<codec::Uuid> projectId = r.optionalUuid(project);
    params.DomainId = domainId;
    params.ProjectId = projectId;
    setIfGiven(digestMatch, params.ImageDigestMatch);  // given as false: only mismatches
    // Each call starts from a fresh copy of the filters, so a page differs from another only in
    // what setPaging writes. The captures are references, so this inner lambda must not outlive
    // the handler call.
    return renderList<hookListPayload>(r, paging, [&r, &paging, &params](const std::string& cursor) {
      client::ListHooksParams page = params;
      setPaging(page, paging.sentLimit(), cursor);
      return r.exchange(&client::HooksApi::ListHooks, &page).page<client::HookList>();
    });
  });
}

std::unique_ptr<cli::Command> newHookGetCmd() {
  auto cmd = newVerb({.use = "get <name>",
                      .help = "Get a discovered hook by name",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readHookBody, .reads = Reads::Page}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    const std::string& name = r.arg(0);
    // The API has no lookup by name: walk the pages at the server's page size.
    auto fetch = [&r](const std::string& cursor) {
      client::ListHooksParams params;
      setPaging(params, std::nullopt, cursor);
      return r.exchange(&client::HooksApi::ListHooks, &params).page<client::HookList>();
    };
    // The match is on the whole name, so a prefix is not a hit. A failed scan returns here, which
    // keeps a request or decode error apart from the not-found message below.
    TRY_ASSIGN(found, findInPages<client::HookList>(r, {.pages = hookGetScanPageCap}, fetch,
                                                    [&name](const client::DiscoveredHook& h) { return h.Name == name; }));
    // An empty optional has to be ruled out before *found is read; it becomes an error, not an
    // empty table.
    if (!found.has_value()) return failf("{}: no discovered hook named {}", r.path(), quote(name));
    return r.render(hookPayload(std::move(*found)));
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewHookCmd() {
  return withVerbs(
      newFamilyGroup("hook", "Inspect discovered hooks (read-only)",
                     "Show the hooks that the nodrune agent discovered on Nodes.\n\n"
                     "Hooks are discovery-only: the platform records what the agent observed and\n"
                     "offers no create, update or delete.\n\n"
                     "  list   page the visible hooks; --domain-id and --project-id filter by\n"
                     "         residency and --image-digest-match by drift, and the filters combine\n"
                     "  get    fetch one hook by name\n\n"
                     "Each row reports whether the discovered image digest matches the digest\n"
                     "declared in the Node's capability manifest."),
      newHookListCmd(), newHookGetCmd());
}

}  // namespace ondrik::commands
