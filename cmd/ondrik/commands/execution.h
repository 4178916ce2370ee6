// What the action and exec-log families share: both read a Project's
// Executions, list them with the same flags and print the same list row.
#pragma once

#include <string>
#include <vector>

#include "cmd/ondrik/commands/frame.h"
#include "cmd/ondrik/commands/frame_paging.h"
#include "cmd/ondrik/commands/frame_payload.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {

// ID ACTION TYPE STATUS TARGETS CREATED_AT UPDATED_AT: the targets counted.
output::Row executionRow(const client::Execution& e);

struct executionTable {
  static std::vector<std::string> Headers() {
    return {"ID", "ACTION", "TYPE", "STATUS", "TARGETS", "CREATED_AT", "UPDATED_AT"};
  }
  static output::Row Row(const client::Execution& e) { return executionRow(e); }
};

// --project: "owning Project UUID (required)", marked required.
cli::StringFlag addExecutionProjectFlag(cli::Command& cmd);

// --project (required), --status, --action-name, --cursor and --limit; no --all.
struct ExecutionListFlags {
  cli::StringFlag project;
  cli::StringFlag status;
  cli::StringFlag actionName;
  PagingFlags paging;
};
ExecutionListFlags addExecutionListFlags(cli::Command& cmd);

// The list parameters: the status and action name as typed when not empty
// (the server judges the status), limit and cursor by the paging rule.
client::ListExecutionsParams executionListParams(const ExecutionListFlags& flags);

// --project and --id, both required.
struct ExecutionGetFlags {
  cli::StringFlag project;
  cli::StringFlag id;
};
ExecutionGetFlags addExecutionGetFlags(cli::Command& cmd);

}  // namespace ondrik::commands
