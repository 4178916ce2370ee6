#include "cmd/ondrik/commands/execution.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

#include <cstdint>

namespace ondrik::commands {

output::Row executionRow(const client::Execution& e) {
  const std::size_t targets = e.Targets.has_value() ? e.Targets->size() : 0;
  return {cellUuid(e.Id),        e.Action, e.Type.str(), e.Status.str(), cellInt(static_cast<std::int64_t>(targets)),
          cellTime(e.CreatedAt), cellTime(e.UpdatedAt)};
}

cli::StringFlag addExecutionProjectFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "project", "owning Project UUID");
}

ExecutionListFlags addExecutionListFlags(cli::Command& cmd) {
  auto project = addExecutionProjectFlag(cmd);
  auto status =
      cmd.flags().addString("status", "", "filter by aggregate status (pending|ack|started|succeeded|failed|cancelled|timeout)");
  auto actionName = cmd.flags().addString("action-name", "", "filter by action name");
  return ExecutionListFlags{project, status, actionName, addPagingFlags(cmd, false)};
}

client::ListExecutionsParams executionListParams(const ExecutionListFlags& flags) {
  client::ListExecutionsParams params;
  if (!flags.status->empty()) params.Status = client::ExecutionStatus(*flags.status);
  if (!flags.actionName->empty()) params.ActionName = *flags.actionName;
  setPaging(params, flags.paging, *flags.paging.cursor);
  return params;
}

ExecutionGetFlags addExecutionGetFlags(cli::Command& cmd) {
  auto project = addExecutionProjectFlag(cmd);
  return ExecutionGetFlags{project, addRequiredString(cmd, "id", "Execution UUID")};
}

}  // namespace ondrik::commands
