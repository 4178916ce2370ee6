// rebac: one authorization check and the two enumerations of the platform's
// relationship-based access control, under /v1/authz; the relation tuple
// group is in rebac_tuple.cpp. Subjects, relations, resources and object
// types are the control plane's opaque references and go out exactly as
// typed.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "cmd/ondrik/commands/deps.h"
#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/payload.h"
#include "cmd/ondrik/commands/rebac.h"
#include "pkg/openapi/v1/client/area_authz.gen.h"

namespace ondrik::commands {

// Builds the rebac group: a check that turns a denial into an error, and two lookups that print a
// list of references. Each verb copies its flags into a request record, adds the optional caveat
// context, and posts the result. The caveat flag and its parser stand outside the unnamed
// namespace, so other sources can link to them, and they work as a pair: this function declares
// the flag and setCaveatContext later moves its value into the request. The context is parsed
// before the exchange, so malformed JSON ends the run without a request.
cli::StringFlag addCaveatContextFlag(cli::Command& cmd) {
  return cmd.flags().addString("caveat-context", "", "optional caveat context as a JSON object", Kind::Json);
}

// Changes field only on full success. If the flag is missing or its text does not parse, the field
// keeps the value it had, and only the second case is an error.
Result<void> setCaveatContext(const cli::StringFlag& flag, codec::Nullable<codec::JsonObject>& field) {
  // Asks whether the flag was given, not whether it is empty. An explicit --caveat-context ""
  // therefore goes on to the parser and is not skipped like a missing flag.
  if (!flag.given()) return ok();
  // The text must be a JSON object, so a valid array such as [1] is refused as well. The failure
  // is classed as bad input from the user.
  TRY_ASSIGN(obj, parseJSONObject(*flag, "caveat-context: not a valid JSON object", Fault::InputValidation));
  field = std::move(obj);
  return ok();
}

namespace {

// A reason sent empty is still a reason; only a missing one is "unspecified".
std::string rebacCheckDeniedMessage(const client::RebacCheckResponse& resp) {
  // A missing reason prints as reason=unspecified and an empty one as reason= with nothing after
  // it, so the two can be told apart in the error message.
  const std::string reason = resp.Reason.has_value() ? resp.Reason->str() : "unspecified";
  return fmt::format("rebac check: denied (reason={}, correlation_id={})", reason, resp.CorrelationId);
}

// Wraps a rebacCheckDeniedError and not just its text, so a denial keeps a type of its own and can
// be told from a failed request.
Error NewRebacCheckDeniedError(const client::RebacCheckResponse& resp) {
  return Error(std::make_shared<rebacCheckDeniedError>(rebacCheckDeniedMessage(resp)));
}

// ---------------------------------------------------------------------------
// Payloads.

// The relation path is no column; JSON and YAML carry it.
struct rebacCheckTable {
  // Column order for the one row below. Only answers that are not denied reach this table, because
  // newRebacCheckCmd returns an error for the others first.
  static std::vector<std::string> Headers() { return {"DECISION", "REASON", "CORRELATION_ID"}; }
  static output::Row Row(const client::RebacCheckResponse& c) {
    // Here a missing reason and an empty one give the same blank cell, unlike in the denial
    // message, which writes "unspecified" for a missing one.
    return {c.Decision.str(), c.Reason.has_value() ? c.Reason->str() : "", c.CorrelationId};
  }
};

// Both lookups answer with plain strings, so one table with a single column serves resources and
// subjects alike.
struct rebacLookupTable {
  static std::vector<std::string> Headers() { return {"OBJECT"}; }
  static output::Row Row(const std::string& item) { return {item}; }
};

using rebacCheckPayload = recordPayload<client::RebacCheckResponse, rebacCheckTable>;
using rebacLookupPayload = listPayload<client::RebacLookupResponse, rebacLookupTable>;

// ---------------------------------------------------------------------------
// Verbs.

std::unique_ptr<cli::Command> newRebacCheckCmd() {
  // A check changes nothing on the command's side but still uses POST, because the question
  // travels in the request body.
  auto cmd = newVerb({.use = "check",
                      .help = "Check whether a subject has a relation on a resource",
                      .exchange = Exchange{.step = Step::Post, .reader = readRebacBody}});
  auto subject = addRequiredString(*cmd, "subject", "subject reference, e.g. user:<uuid>");
  auto relation = addRequiredString(*cmd, "relation", "relation name to test, e.g. viewer");
  auto resource = addRequiredString(*cmd, "resource", "resource reference, e.g. project:<uuid>");
  auto caveat = addCaveatContextFlag(*cmd);
  return runs(std::move(cmd), [subject, relation, resource, caveat](VerbRun& r) -> Result<void> {
    client::RebacCheckRequest body;
    body.Subject = *subject;
    body.Relation = *relation;
    body.Resource = *resource;
    // Has to come before the exchange: a context that doesn't parse must stop the run, or the
    // check would be answered without it.
    TRY(setCaveatContext(caveat, body.CaveatContext));
    // Takes the decoded record and does not render at once, because the decision has to be looked
    // at before anything is printed.
    TRY_ASSIGN(answer, r.exchange(&client::AuthzApi::PostAuthzCheck, body).record<client::RebacCheckResponse>());
    // A denial is the answer to the question, not a result: scripts read it
    // from the exit status, and standard output stays empty.
    if (answer.Decision == client::RebacCheckResponseDecisionDenied) return fail(NewRebacCheckDeniedError(answer));
    // Any decision other than denied gets here and is printed, with its value in the DECISION
    // column. The answer is moved into the payload and must not be read afterwards.
    return r.render(rebacCheckPayload(std::move(answer)));
  });
}

// Holds the subject and relation fixed and asks for the objects of one type. The answer is
// rendered directly, so finding no resources is a success, unlike a denied check.
std::unique_ptr<cli::Command> newRebacLookupResourcesCmd() {
  auto cmd = newVerb({.use = "lookup-resources",
                      .help = "List the resources a subject can reach via a relation",
                      .exchange = Exchange{.step = Step::Post, .reader = readRebacBody}});
  auto subject =
      addRequiredString(*cmd, "subject", "subject reference whose reachable resources are listed, e.g. user:<uuid>");
  auto relation = addRequiredString(*cmd, "relation", "relation name to evaluate, e.g. read");
  // A bare type such as project, not a reference with an identifier like the one --subject takes.
  auto resourceType = addRequiredString(*cmd, "resource-type", "object type to enumerate, e.g. project");
  auto caveat = addCaveatContextFlag(*cmd);
  return runs(std::move(cmd), [subject, relation, resourceType, caveat](VerbRun& r) -> Result<void> {
    client::LookupResourcesRequest body;
    body.Subject = *subject;
    body.Relation = *relation;
    body.ResourceType = *resourceType;
    TRY(setCaveatContext(caveat, body.CaveatContext));
    return r.exchange(&client::AuthzApi::PostAuthzLookupResources, body).render<rebacLookupPayload>();
  });
}

// The reverse of lookup-resources: the resource is fixed and the subjects are listed. Here the
// type flag limits the kind of subject, and it goes into SubjectType, not ResourceType.
std::unique_ptr<cli::Command> newRebacLookupSubjectsCmd() {
  auto cmd = newVerb({.use = "lookup-subjects",
                      .help = "List the subjects that can reach a resource via a relation",
                      .exchange = Exchange{.step = Step::Post, .reader = readRebacBody}});
  auto& f = cmd->flags();
  auto subjectType = addRequiredString(*cmd, "subject-type", "object type to enumerate, e.g. user");
  auto relation = addRequiredString(*cmd, "relation", "relation name to evaluate, e.g. read");
  auto resource = requiredFlag(*cmd, f.addString(
      "resource", "", "resource reference whose authorised subjects are listed, e.g. project:<uuid>"));
  auto caveat = addCaveatContextFlag(*cmd);
  return runs(std::move(cmd), [subjectType, relation, resource, caveat](VerbRun& r) -> Result<void> {
    client::LookupSubjectsRequest body;
    body.SubjectType = *subjectType;
    body.Relation = *relation;
    body.Resource = *resource;
    // The same optional context as in the other two verbs. When the flag is missing, the field
    // stays as the new request record has it.
    TRY(setCaveatContext(caveat, body.CaveatContext));
    return r.exchange(&client::AuthzApi::PostAuthzLookupSubjects, body).render<rebacLookupPayload>();
  });
}

}  // namespace

// Puts the tuple group beside the three verbs defined here, so its commands sit one level deeper,
// under "rebac".
std::unique_ptr<cli::Command> NewRebacCmd() {
  return withVerbs(newFamilyGroup("rebac", "Inspect and manage ReBAC relations and authorization checks",
                                  "Inspect and manage the platform's relationship-based access control through\n"
                                  "the /v1/authz endpoints: a single authorization check (/v1/authz/check), the\n"
                                  "relation tuples scoped to a Project (/v1/authz/relation-tuples), and the two\n"
                                  "enumerations of who reaches what (/v1/authz/lookup-resources and\n"
                                  "/v1/authz/lookup-subjects)."),
                   newRebacCheckCmd(), newRebacTupleCmd(), newRebacLookupResourcesCmd(), newRebacLookupSubjectsCmd());
}

}  // namespace ondrik::commands
