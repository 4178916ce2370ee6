// What the action and exec-log families share: both read a Project's
// Executions, list them with the same flags and print the same list row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

// ID ACTION TYPE STATUS TARGETS CREATED_AT UPDATED_AT: the targets counted.
output::Row executionRow(const client::Execution& e);

struct executionTable {
  static std::vector<std::string> Headers() {
    return {"ID", "ACTION", "TYPE", "STATUS", "TARGETS", "CREATED_AT", "UPDATED_AT"};
  }
  static constexpr auto Row = executionRow;
};

// --project: "owning Project UUID (required)", marked required.
cli::StringFlag addExecutionProjectFlag(cli::Command& cmd);

// list: --project (required), --status, --action-name, --cursor and --limit
// (no --all); the status and action name go as typed when not empty (the
// server judges the status). One page, one row per Execution.
std::unique_ptr<cli::Command> newExecutionListCmd(std::string shortHelp, BodyReader reader);

// --project and --id, both required.
struct ExecutionGetFlags {
  cli::StringFlag project;
  cli::StringFlag id;
};
ExecutionGetFlags addExecutionGetFlags(cli::Command& cmd);

// get: one Execution by --project and --id, rendered as `Payload`.
template <class Payload>
std::unique_ptr<cli::Command> newExecutionGetCmd(std::string shortHelp, BodyReader reader) {
  auto cmd = newVerb(
      {.use = "get", .help = std::move(shortHelp), .exchange = Exchange{.step = Step::Get, .reader = reader}});
  ExecutionGetFlags flags = addExecutionGetFlags(*cmd);
  return runs(std::move(cmd), [flags](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(flags.project);
    const codec::Uuid id = r.uuid(flags.id);
    return r.exchange(&client::ProjectsApi::GetExecution, projectId, id).template render<Payload>();
  });
}

}  // namespace ondrik::commands
