// action: dispatch a named action to one Node or a selector-resolved cohort
// of a Project, and read the resulting Executions. A dispatch returns once
// the control plane accepted it; nothing waits for the execution.
#include <string>
#include <vector>

#include "cmd/ondrik/commands/execution.h"
#include "cmd/ondrik/frame/frame.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// An empty body fails the decoding ("action: parse response: ...").
constexpr BodyReader readActionBody{"action", {.emptyBody = EmptyBody::Error}};

using executionPayload = recordPayload<client::Execution, executionTable>;

std::unique_ptr<cli::Command> newActionDispatchCmd() {
  auto cmd = newVerb({.use = "dispatch",
                      .help = "Dispatch an action to a Node or a selector-resolved cohort",
                      .exchange = Exchange{.step = Step::Post, .reader = readActionBody, .accepted = {202, 200}}});
  auto project = addExecutionProjectFlag(*cmd);
  auto action = addRequiredString(*cmd, "action", "name of the action to dispatch");
  auto& f = cmd->flags();
  auto node =
      parsedByRun(f.addString("node", "", "single target Node UUID (mutually exclusive with --selector)", Kind::Uuid));
  auto selector =
      f.addString("selector", "", "opaque label selector resolving the target cohort (mutually exclusive with --node)");
  auto type = f.addString("type", "", "kind of action: builtin or hook (server defaults to builtin)");
  auto timeout = f.addInt("timeout-seconds", 0, "per-dispatch execution timeout in whole seconds");
  cmd->declareAlternatives({node, selector});
  return runs(std::move(cmd), [project, action, node, selector, type, timeout](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    // Given means present on the command line, an empty value too; the
    // choice is settled before --node is parsed.
    TRY(r.requireExactlyOne(node, selector));
    client::DispatchExecutionRequest body;
    body.Action = *action;
    if (node.given()) {
      TRY_ASSIGN(nodeId, r.parseUuid(node));
      body.NodeId = nodeId;
    }
    setIfGiven(selector, body.Selector);
    if (type.given()) body.Type = client::ActionKind(*type);  // sent as typed; the server judges it
    setIfGiven(timeout, body.TimeoutSeconds);
    return r.exchange(&client::ProjectsApi::DispatchExecution, projectId, body).render<executionPayload>();
  });
}

}  // namespace

std::unique_ptr<cli::Command> NewActionCmd() {
  return withVerbs(newFamilyGroup("action", "Dispatch and inspect remote action executions",
                                  "Dispatch a named action (builtin or hook) within a Project and read the\n"
                                  "resulting Executions.\n\n"
                                  "  dispatch   send an action to exactly one of --node (a single Node) or\n"
                                  "             --selector (a label-selected cohort); both or neither are\n"
                                  "             refused before any request\n"
                                  "  list       list the Project's Executions\n"
                                  "  get        show one Execution\n\n"
                                  "A dispatch returns once the control plane has accepted it; use exec-log to\n"
                                  "read each target's collected output."),
                   newActionDispatchCmd(), newExecutionListCmd("List executions for a Project", readActionBody),
                   newExecutionGetCmd<executionPayload>("Get a single execution by id", readActionBody));
}

}  // namespace ondrik::commands
