/*
 * Turns Executions into table rows and builds the list verb and the flag pair of the get verb.
 * newExecutionListCmd declares the flags first and copies their handles into executionListFlags,
 * which the run function keeps by value. On a run the project UUID is parsed once; renderList then
 * calls back with a cursor, and the callback builds fresh query parameters and makes one exchange.
 * executionRow supplies the rows of the table type behind the list payload.
 */
#include "cmd/ondrik/commands/execution.h"
#include "pkg/openapi/v1/client/common.gen.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ondrik::commands {

// The cells stand in the order of executionTable::Headers, so a column added or moved in one has
// to change in the other.
output::Row executionRow(const client::Execution& e) {
  // An absent target list counts as 0, the same as an empty one.
  const std::size_t targets = e.Targets.has_value() ? e.Targets->size() : 0;
  return {cellUuid(e.Id),        e.Action, e.Type.str(), e.Status.str(), cellInt(static_cast<std::int64_t>(targets)),
          cellTime(e.CreatedAt), cellTime(e.UpdatedAt)};
}

cli::StringFlag addExecutionProjectFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "project", "owning Project UUID", Kind::Uuid);
}

namespace {

// Sent as typed: the server judges the status.
const EnumSpec kExecutionStatus{
    .what = "execution status",
    .values = enumValues(inHelpOrder({client::ExecutionStatusPending, client::ExecutionStatusAck,
                                      client::ExecutionStatusStarted, client::ExecutionStatusSucceeded,
                                      client::ExecutionStatusFailed, client::ExecutionStatusCancelled,
                                      client::ExecutionStatusTimeout})),
    .outside = OutsideSet::LeftToServer,
    .help = ValuesInHelp::InParentheses,
};

struct executionListFlags {
  cli::StringFlag project;
  EnumFlag status;
  cli::StringFlag actionName;
  PagingFlags paging;
};

client::ListExecutionsParams executionListParams(const executionListFlags& flags, const std::string& cursor) {
  client::ListExecutionsParams params;
  // An empty value leaves the parameter unset, so --status "" lists the same as no --status at
  // all.
  if (!flags.status->empty()) params.Status = client::ExecutionStatus(*flags.status);
  if (!flags.actionName->empty()) params.ActionName = *flags.actionName;
  setPaging(params, flags.paging.sentLimit(), cursor);
  return params;
}

using executionListPayload = listPayload<client::ExecutionList, executionTable>;

}  // namespace

std::unique_ptr<cli::Command> newExecutionListCmd(std::string shortHelp, BodyReader reader) {
  auto cmd = newVerb({.use = "list",
                      .help = std::move(shortHelp),
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = reader,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto project = addExecutionProjectFlag(*cmd);
  auto status = addEnumString(cmd->flags(), "status", "filter by aggregate status", kExecutionStatus);
  auto actionName = cmd->flags().addString("action-name", "", "filter by action name");
  const executionListFlags flags{project, status, actionName, addPagingFlags(*cmd, AllFlag::Absent)};
  return runs(std::move(cmd), [flags](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(flags.project);
    // The callback borrows r, flags and projectId by reference, so it must not be kept beyond this
    // call.
    return renderList<executionListPayload>(r, flags.paging, [&r, &flags, &projectId](const std::string& cursor) {
      const client::ListExecutionsParams params = executionListParams(flags, cursor);
      return r.exchange(&client::ProjectsApi::ListExecutions, projectId, &params).page<client::ExecutionList>();
    });
  });
}

ExecutionGetFlags addExecutionGetFlags(cli::Command& cmd) {
  auto project = addExecutionProjectFlag(cmd);
  return ExecutionGetFlags{project, addRequiredString(cmd, "id", "Execution UUID", Kind::Uuid)};
}

}  // namespace ondrik::commands
