// rebac tuple: add, list, update and delete the relation tuples of one
// Project under /v1/authz/relation-tuples. A tuple is always stated whole:
// subject, relation and resource, optionally a caveat name and context.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/commands/rebac.h"
#include "pkg/openapi/v1/client/area_authz.gen.h"

namespace ondrik::commands {
namespace {

// The caveat context and the next cursor are no columns; JSON and YAML
// carry them.
output::Row relationTupleRow(const client::RelationTuple& t) {
  return {cellUuid(t.Id), t.Subject, t.Relation, t.Resource, cellTime(t.CreatedAt)};
}

struct relationTupleTable {
  static std::vector<std::string> Headers() { return {"ID", "SUBJECT", "RELATION", "RESOURCE", "CREATED_AT"}; }
  static constexpr auto Row = relationTupleRow;
};

using relationTuplePayload = recordPayload<client::RelationTuple, relationTupleTable>;
using relationTupleListPayload = listPayload<client::RelationTupleList, relationTupleTable>;

// The flags that state a tuple, shared by add and update.
struct tupleFlags {
  cli::StringFlag subject;
  cli::StringFlag relation;
  cli::StringFlag resource;
  cli::StringFlag caveatName;
  cli::StringFlag caveatContext;
};

tupleFlags addTupleFlags(cli::Command& cmd) {
  auto& f = cmd.flags();
  tupleFlags t{addRequiredString(cmd, "subject", "subject reference, e.g. user:<uuid>"),
               addRequiredString(cmd, "relation", "relation name, e.g. viewer"),
               addRequiredString(cmd, "resource", "resource reference, e.g. project:<uuid>"),
               f.addString("caveat-name", "", "optional caveat name to attach"), addCaveatContextFlag(cmd)};
  return t;
}

// The create and the patch body have the same keys: the three references
// exactly as typed, the caveat name only when not empty, the caveat context
// only when given.
template <class Body>
Result<Body> tupleBody(const tupleFlags& t) {
  Body body;
  body.Subject = *t.subject;
  body.Relation = *t.relation;
  body.Resource = *t.resource;
  if (!t.caveatName->empty()) body.CaveatName = *t.caveatName;
  TRY(setCaveatContext(t.caveatContext, body.CaveatContext));
  return body;
}

// --project names itself without dashes in its error: "project: ...".
Result<codec::Uuid> parseTupleProject(const cli::StringFlag& project) { return parseUuidArg("project", *project); }

std::unique_ptr<cli::Command> newRebacTupleAddCmd() {
  auto cmd = newVerb({.use = "add",
                      .help = "Create a relation tuple",
                      .exchange = Exchange{.step = Step::Post, .reader = readRebacBody, .accepted = 201}});
  auto project = parsedByRun(addRequiredString(*cmd, "project", "Project UUID the tuple is scoped to", Kind::Uuid));
  tupleFlags tuple = addTupleFlags(*cmd);
  return runs(std::move(cmd), [project, tuple](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(projectId, parseTupleProject(project));
    TRY_ASSIGN(body, tupleBody<client::RelationTupleCreateRequest>(tuple));
    client::CreateRelationTupleParams params;
    params.ProjectId = projectId;
    return r.exchange(&client::AuthzApi::CreateRelationTuple, &params, body).render<relationTuplePayload>();
  });
}

// One page of a Project's tuples; limit and cursor only when set.
Result<Page<client::RelationTupleList>> fetchRelationTuplePage(const VerbRun& r, const codec::Uuid& project,
                                                               std::optional<int> limit, const std::string& cursor) {
  client::ListRelationTuplesParams params;
  params.ProjectId = project;
  setPaging(params, limit, cursor);
  return r.exchange(&client::AuthzApi::ListRelationTuples, &params).page<client::RelationTupleList>();
}

std::unique_ptr<cli::Command> newRebacTupleListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List relation tuples scoped to a Project",
                      .exchange = Exchange{.step = Step::Get, .reader = readRebacBody, .reads = Reads::Page}});
  auto project = parsedByRun(addRequiredString(*cmd, "project", "Project UUID to list tuples for", Kind::Uuid));
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  return runs(std::move(cmd), [project, paging](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(projectId, parseTupleProject(project));
    return renderList<relationTupleListPayload>(r, paging, [&r, &paging, &projectId](const std::string& cursor) {
      return fetchRelationTuplePage(r, projectId, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newRebacTupleUpdateCmd() {
  auto cmd = newVerb({.use = "update <id>",
                      .help = "Update a relation tuple (full subject/relation/resource re-statement)",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Patch, .reader = readRebacBody}});
  tupleFlags tuple = addTupleFlags(*cmd);
  return runs(std::move(cmd), [tuple](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    TRY_ASSIGN(body, tupleBody<client::RelationTuplePatchRequest>(tuple));
    return r.exchange(&client::AuthzApi::PatchRelationTuple, id, body).render<relationTuplePayload>();
  });
}

std::unique_ptr<cli::Command> newRebacTupleDeleteCmd() {
  auto cmd = newVerb({.use = "delete <id>",
                      .help = "Delete a relation tuple",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readRebacBody, .accepted = 204, .reads = Reads::Status}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::AuthzApi::DeleteRelationTuple, id).discard();
  });
}

}  // namespace

std::unique_ptr<cli::Command> newRebacTupleCmd() {
  return withVerbs(newFamilyGroup("tuple", "Manage ReBAC relation tuples"), newRebacTupleAddCmd(),
                   newRebacTupleListCmd(), newRebacTupleUpdateCmd(), newRebacTupleDeleteCmd());
}

}  // namespace ondrik::commands
