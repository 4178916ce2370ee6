// exec-log: the execution-log view of a Project's Executions: page through
// them, or read one with each target's collected output. Archived output is
// shown as its object-store reference and never fetched.
#include <string>
#include <vector>

#include "cmd/ondrik/commands/execution.h"
#include "cmd/ondrik/frame/frame.h"
#include "pkg/openapi/v1/client/area_projects.gen.h"

namespace ondrik::commands {
namespace {

// Decoded under the verb ("exec-log get: parse response: ...").
constexpr BodyReader readExecBody{"exec-log", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};

// bucket/key, then " (sha256:<digest>)" when a digest is known.
std::string objectStoreLocator(const client::OutputRef& ref) {
  std::string out = ref.Bucket.value_or("") + "/" + ref.Key.value_or("");
  if (ref.Sha256.has_value() && !ref.Sha256->empty()) out += " (sha256:" + *ref.Sha256 + ")";
  return out;
}

// The OUTPUT cell of one target.
std::string execOutputDescriptor(const std::optional<client::OutputRef>& ref) {
  if (!ref.has_value()) return "<none>";
  if (ref->Kind == client::OutputRefKindInline) {
    if (!ref->InlineBytes.has_value()) return "";
    std::string text = ref->InlineBytes->data;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  if (ref->Kind == client::OutputRefKindObjectStore) return "archived: " + objectStoreLocator(*ref);
  return "<unknown:" + ref->Kind.str() + ">";
}

// One Execution: a row per target, the execution's cells on the first only.
struct execLogPayload final : output::TableRenderer {
  using RecordType = client::Execution;
  client::Execution Record;

  execLogPayload() = default;
  explicit execLogPayload(client::Execution e) : Record(std::move(e)) {}

  std::vector<std::string> Headers() const override { return {"ID", "ACTION", "TYPE", "STATUS", "TARGETS", "OUTPUT"}; }
  std::vector<output::Row> Rows() const override {
    static const std::vector<client::ExecutionTarget> kNone;
    const auto& targets = Record.Targets.has_value() ? *Record.Targets : kNone;
    output::Row first = executionRow(Record);
    first.resize(5);  // ID ACTION TYPE STATUS TARGETS
    if (targets.empty()) {
      first.emplace_back();
      return {std::move(first)};
    }
    std::vector<output::Row> rows;
    rows.reserve(targets.size());
    for (const auto& t : targets) {
      output::Row row = rows.empty() ? first : output::Row(5);
      row.push_back(execOutputDescriptor(t.OutputRef));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<execLogPayload>("execLogPayload"); }
};

}  // namespace

std::unique_ptr<cli::Command> NewExecLogCmd() {
  return withVerbs(newFamilyGroup("exec-log", "Browse the execution log and read collected action output",
                                  "Browse a Project's execution log.\n\n"
                                  "  list   page through the Project's Executions\n"
                                  "  get    show one Execution with one line per target and its output\n\n"
                                  "get prints output captured inline verbatim; output archived to the object\n"
                                  "store is shown as a bucket/key reference and is not fetched."),
                   newExecutionListCmd("List executions for a Project (the execution-log view)", readExecBody),
                   newExecutionGetCmd<execLogPayload>("Read one execution and its collected output", readExecBody));
}

}  // namespace ondrik::commands
