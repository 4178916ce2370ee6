// capability: the read-only per-Node capability rows of one Project: the
// checksum status of each Node's agent binary against the known-good set.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// "capability: read body: ...", "capability: parse response: ...".
constexpr BodyReader readCapabilityBody{"capability"};

// The checksum itself shows only in json and yaml output.
output::Row capabilityRow(const client::CapabilityRow& c) {
  // The cells stand in the column order of capabilityTable::Headers: node, domain, status,
  // version, time. The two lists are matched by position alone, so a column added or moved in one
  // has to be added or moved in the other.
  return {cellUuid(c.NodeId), cellUuid(c.DomainId), c.Status.str(), c.BinaryVersion, cellTime(c.ReportedAt)};
}

// Both payload aliases below take this type, which is why list and get print the same five
// columns.
struct capabilityTable {
  static std::vector<std::string> Headers() { return {"NODE_ID", "DOMAIN_ID", "STATUS", "BINARY_VERSION", "REPORTED_AT"}; }
  static constexpr auto Row = capabilityRow;
};

using capabilityRowPayload = recordPayload<client::CapabilityRow, capabilityTable>;
using capabilityListPayload = listPayload<client::CapabilityRowList, capabilityTable>;

// Compared as typed: no trimming, no case folding.
const EnumSpec kCapabilityStatus{.what = "capability status",
                                 .values = enumValues(inHelpOrder({client::CapabilityStatusMatch,
                                                                   client::CapabilityStatusDrift,
                                                                   client::CapabilityStatusUnknown})),
                                 .match = EnumMatch::Exact,
                                 .fault = Fault::InputValidation,
                                 .outside = OutsideSet::Unknown};

// The filters are settled once, before the first request, and renderList then calls back with a
// cursor for each page it wants. A refused status value therefore ends the run before anything is
// sent.
std::unique_ptr<cli::Command> newCapabilityListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List per-Node capability rows of a Project",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readCapabilityBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  auto& f = cmd->flags();
  auto project = addRequiredString(*cmd, "project-id", "owning Project UUID whose capability rows to list", Kind::Uuid);
  auto node = emptyMeansUnset(
      f.addString("node-id", "", "optional Node UUID filter; returns only that Node's row", Kind::Uuid));
  auto status = addEnumString(f, "status", "checksum-status filter", kCapabilityStatus);
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [project, node, status, paging](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    client::ListCapabilitiesParams params;
    const std::optional<codec::Uuid> nodeId = r.optionalUuid(node);
    params.NodeId = nodeId;
    // An empty status means no filter: parse() is skipped and params.Status stays unset, so rows
    // of every status may come back.
    if (!status->empty()) {
      TRY_ASSIGN(s, status.parse());
      params.Status = client::CapabilityStatus(s);
    }
    // The lambda borrows r, paging and the locals of this run by reference. That holds because
    // renderList is called while they are still alive; the lambda must not be kept past this call.
    return renderList<capabilityListPayload>(r, paging, [&r, &paging, &projectId, &params](const std::string& cursor) {
      // Each page starts from a fresh copy of the filters, so the node and status filters stay the
      // same from page to page while limit and cursor are set on the copy alone.
      client::ListCapabilitiesParams page = params;
      setPaging(page, paging.sentLimit(), cursor);
      return r.exchange(&client::ProjectsApi::ListCapabilities, projectId, &page).page<client::CapabilityRowList>();
    });
  });
}

// There is no call for a single row here: get sends the same ListCapabilities request as list,
// narrowed by NodeId and without limit or cursor, and prints the first row of the answer.
std::unique_ptr<cli::Command> newCapabilityGetCmd() {
  auto cmd = newVerb({.use = "get <node-id>",
                      .help = "Get the capability row for a single Node",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readCapabilityBody, .reads = Reads::Optional}});
  auto project = addRequiredString(*cmd, "project-id", "owning Project UUID the Node belongs to", Kind::Uuid);
  return runs(std::move(cmd), [project](VerbRun& r) -> Result<void> {
    const codec::Uuid projectId = r.uuid(project);
    TRY_ASSIGN(nodeId, r.uuidArg(0, "node-id"));
    // The server's filter is relied on: the first row is the Node's.
    client::ListCapabilitiesParams params;
    params.NodeId = nodeId;
    TRY_ASSIGN(list, r.exchange(&client::ProjectsApi::ListCapabilities, projectId, &params)
                         .optional<client::CapabilityRowList>());
    // Three answers count as "no row": no body value, a body without Items, and an empty Items.
    // The order matters, since each test dereferences what the one before it has shown to exist,
    // and front() below needs all three to have passed.
    if (!list.has_value() || !list->Items.has_value() || list->Items->empty())
      return failf("{}: no capability row for node {}", r.path(), nodeId.str());
    // The row can be moved out because list is a local that ends with this run. Should the answer
    // hold further rows, they are dropped.
    return r.render(capabilityRowPayload(std::move(list->Items->front())));
  });
}

}  // namespace

// This is the one function of the family visible outside the anonymous namespace; a new verb has
// to be passed to withVerbs here to become part of the group.
std::unique_ptr<cli::Command> NewCapabilityCmd() {
  return withVerbs(newFamilyGroup("capability", "Inspect per-Node capability checksum rows of a Project",
                                  "Inspect the per-Node capability manifest rows of one Project. Each row reports\n"
                                  "the checksum status of the agent binary a Node runs against the known-good\n"
                                  "artifact set:\n\n"
                                  "  match     the reported checksum equals a known-good artifact\n"
                                  "  drift     it differs from every known-good artifact\n"
                                  "  unknown   no known-good artifact is on record to compare with\n\n"
                                  "The family is read-only. list pages the rows visible to the caller, with an\n"
                                  "optional --node-id and --status filter; get fetches the row of one Node."),
                   newCapabilityListCmd(), newCapabilityGetCmd());
}

}  // namespace ondrik::commands
