// label: Label Definitions (the schema of a label key within a scope),
// selector previews (a parse test by the control plane's selector parser)
// and the Label Assignments on one platform object.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/lower.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/core/trim.h"
#include "pkg/openapi/v1/client/area_label_definitions.gen.h"
#include "pkg/openapi/v1/client/area_labels.gen.h"
#include "pkg/openapi/v1/client/area_objects.gen.h"

namespace ondrik::commands {
namespace {

// "label: read body: ..."; a record, an empty body included, is decoded
// under the verb ("label define get: parse response: ...").
constexpr BodyReader readLabelBody{"label", {.emptyBody = EmptyBody::Error, .parseError = Names::Verb}};

// ---------------------------------------------------------------------------
// Label Definitions.

output::Row labelDefinitionRow(const client::LabelDefinition& d) {
  // A missing list and an empty one both give an empty cell, so the table cannot tell them apart.
  // The kinds node and project print as "node,project".
  const std::string kinds =
      d.ApplicableKinds.has_value() ? fmt::format("{}", fmt::join(*d.ApplicableKinds, ",")) : "";
  // The TYPE cell shows just the schema's kind. Bounds, pattern and permitted values have no
  // column, so two numeric Definitions with different limits can look alike here.
  return {cellUuid(d.Id), d.Scope.str(), d.QualifiedKey, d.ValueSchema.Kind.str(), kinds};
}

// Used for a single Definition and for list pages alike, so a change of columns shows in create,
// get, update and list.
struct labelDefinitionTable {
  static std::vector<std::string> Headers() { return {"ID", "SCOPE", "QUALIFIED_KEY", "TYPE", "APPLICABLE_KINDS"}; }
  static constexpr auto Row = labelDefinitionRow;
};

using labelDefinitionPayload = recordPayload<client::LabelDefinition, labelDefinitionTable>;
using labelDefinitionListPayload = listPayload<client::LabelDefinitionListResponse, labelDefinitionTable>;

// Sets just the name and the values; matching, fault and the handling of outside values stay at
// the defaults of EnumSpec, unlike the integrity filters, which set them.
const EnumSpec kValueSchemaKind{"Label value-schema kind",
                                enumValues(inHelpOrder({client::ValueSchemaKindString, client::ValueSchemaKindEnum,
                                                        client::ValueSchemaKindBoolean, client::ValueSchemaKindNumeric,
                                                        client::ValueSchemaKindRegex}))};
// Serves the --scope of create, which takes a bare word. The --scope of list is a free string,
// because it can carry a UUID behind the word.
const EnumSpec kDefinitionScope{"Label scope",
                                enumValues(inHelpOrder({client::LabelDefinitionRequestScopePlatform,
                                                        client::LabelDefinitionRequestScopeDomain,
                                                        client::LabelDefinitionRequestScopeProject}))};
// Create and update alike; only update ever parses an empty value (and
// fails on it).
const EnumSpec kOnDelete{"policy", enumValues<client::LabelDefinitionRequestOnDelete>()};

// Shared by create and update so that the name, help and permitted values stay the same. The
// callers differ on an empty value: create skips it, update parses it.
EnumFlag addOnDeleteFlag(cli::FlagSet& f) {
  return addEnumString(f, "on-delete", "policy on Definition delete", kOnDelete);
}

// Get, update and delete share this flag and read it with r.uuid, which has no error to handle in
// the run function.
cli::StringFlag addDefinitionIdFlag(cli::Command& cmd) {
  return addRequiredString(cmd, "id", "Label Definition UUID", Kind::Uuid);
}

// The flags of create, in their declaration order.
struct labelDefineCreateFlags {
  // The members are filled by position from the braced list in addLabelDefineCreateFlags, so their
  // order must match that list exactly.
  EnumFlag scope;
  // Both are the same type: swapping them here but not in the braced list would still compile, and
  // would send the key as the scope id. The same holds for min and max, and for required and
  // immutable.
  cli::StringFlag scopeId, key;
  EnumFlag type;
  cli::ListFlag applicableKinds;
  cli::StringFlag description;
  cli::BoolFlag required, immutable;
  cli::IntFlag cardinality;
  EnumFlag onDelete;
  cli::ListFlag enumValues;
  cli::StringFlag regexPattern;
  cli::IntFlag maxLen;
  cli::Int64Flag min, max;
};

// Registers the flags and returns their handles in one braced list. C++ evaluates such a list from
// left to right, so the order of the entries is also the order in which the flags are added.
labelDefineCreateFlags addLabelDefineCreateFlags(cli::Command& cmd) {
  auto& f = cmd.flags();
  return {
      requiredFlag(cmd, addEnumString(f, "scope", "scope", kDefinitionScope)),
      // Parsed after --type and --scope.
      parsedByRun(f.addString("scope-id", "", "scope UUID (required for domain|project)", Kind::Uuid)),
      addRequiredString(cmd, "key", "local key, e.g. env"),
      requiredFlag(cmd, addEnumString(f, "type", "value-schema kind", kValueSchemaKind)),
      requiredFlag(cmd, f.addStringSlice("applicable-kinds", {}, "object kinds the Definition applies to")),
      f.addString("description", "", "human description (max 512 chars)"),
      f.addBool("required", false, "Assignments mandatory on every applicable object"),
      f.addBool("immutable", false, "freeze value schema and Assignment values"),
      f.addInt("cardinality", 0, "per-object Assignment cap (0 = unlimited)"),
      addOnDeleteFlag(f),
      f.addStringSlice("enum-values", {}, "permitted values for type=enum"),
      f.addString("regex-pattern", "", "pattern for type=regex, in the server's regular-expression syntax (not compiled here)"),
      f.addInt("max-len", 0, "max byte length for type=string"),
      f.addInt64("min", 0, "lower bound for type=numeric"),
      f.addInt64("max", 0, "upper bound for type=numeric"),
  };
}

// The bounds and patterns go out whenever given, whatever the kind: the
// server judges the combination.
client::LabelValueSchema labelValueSchema(const labelDefineCreateFlags& f, std::string kind) {
  client::LabelValueSchema schema;
  schema.Kind = std::move(kind);
  // Being given is what counts, not the value, so a zero can be sent on purpose: `--min 0 --max
  // 10` sends both bounds, while `--max 10` alone leaves Min unset.
  setIfGiven(f.maxLen, schema.MaxLen);
  setIfGiven(f.regexPattern, schema.Pattern);
  setIfGiven(f.min, schema.Min);
  setIfGiven(f.max, schema.Max);
  // Tested for items rather than for being given: an empty list is left out of the schema instead
  // of being sent as an empty one.
  if (!f.enumValues->empty()) schema.Values = *f.enumValues;
  return schema;
}

// Parses the enum flags and the scope id, fills one request from the flags and prints the created
// Definition. Success is a 201, which is named because it is the one status this verb expects.
std::unique_ptr<cli::Command> newLabelDefineCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Create a Label Definition",
                      .exchange = Exchange{.step = Step::Post, .reader = readLabelBody, .accepted = 201}});
  labelDefineCreateFlags f = addLabelDefineCreateFlags(*cmd);
  return runs(std::move(cmd), [f](VerbRun& r) -> Result<void> {
    // The type is parsed before the scope, and the scope before its id, so of several wrong values
    // the first in that order is the one reported. Nothing has been sent at that point.
    TRY_ASSIGN(kind, f.type.parse());
    TRY_ASSIGN(scope, f.scope.parse());
    client::LabelDefinitionRequest body;
    body.ValueSchema = labelValueSchema(f, std::move(kind));
    body.ApplicableKinds = *f.applicableKinds;  // always sent, possibly empty
    body.LocalKey = *f.key;
    body.Scope = std::move(scope);
    // Whether the scope needs an id is the server's to say.
    TRY_ASSIGN(scopeId, r.parseOptionalUuid(f.scopeId));
    // Without --scope-id this stays unset, and `--scope domain` alone still goes out for the
    // server to refuse or accept.
    body.ScopeId = scopeId;
    // An empty description is dropped here, while update sends it. On create there is no earlier
    // text to clear.
    if (!f.description->empty()) body.Description = *f.description;
    setIfGiven(f.required, body.Required);
    setIfGiven(f.immutable, body.Immutable);
    // An explicit `--cardinality 0` is sent as 0, meaning unlimited; leaving the flag out omits
    // the field.
    setIfGiven(f.cardinality, body.Cardinality);
    // An empty policy counts as not given, so the field is left out and parse is not called.
    if (!f.onDelete->empty()) {
      TRY_ASSIGN(onDelete, f.onDelete.parse());
      body.OnDelete = std::move(onDelete);
    }
    return r.exchange(&client::LabelDefinitionsApi::CreateLabelDefinition, body).render<labelDefinitionPayload>();
  });
}

std::unique_ptr<cli::Command> newLabelDefineListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Label Definitions in a scope",
                      .exchange = Exchange{.step = Step::Get,
                                           .reader = readLabelBody,
                                           .reads = Reads::Page,
                                           .empty = EmptyAnswer::EmptyResponseBody}});
  // One string holds the whole coordinate, where create splits it in two: what create takes as
  // `--scope domain --scope-id <uuid>` is `--scope domain:<uuid>` here.
  auto scope = addRequiredString(*cmd, "scope", "scope coordinate: platform | domain:<uuid> | project:<uuid>");
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Absent);
  return runs(std::move(cmd), [scope, paging](VerbRun& r) -> Result<void> {
    // The coordinate goes out as typed; the server reads it.
    return renderList<labelDefinitionListPayload>(r, paging, [&r, &paging, &scope](const std::string& cursor) {
      // Built anew for each page, with the same scope each time, because the cursor continues a
      // listing of that scope.
      client::ListLabelDefinitionsParams params;
      params.Scope = *scope;
      setPaging(params, paging.sentLimit(), cursor);
      return r.exchange(&client::LabelDefinitionsApi::ListLabelDefinitions, &params)
          .page<client::LabelDefinitionListResponse>();
    });
  });
}

std::unique_ptr<cli::Command> newLabelDefineGetCmd() {
  auto cmd = newVerb({.use = "get",
                      .help = "Get a Label Definition by ID",
                      .exchange = Exchange{.reader = readLabelBody}});
  auto idFlag = addDefinitionIdFlag(*cmd);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    return r.exchange(&client::LabelDefinitionsApi::GetLabelDefinition, id).render<labelDefinitionPayload>();
  });
}

// Sends a patch holding just the fields whose flags were given. For each field, not given and
// given as empty are different requests, so the tests here ask `given()` and not whether the value
// is empty.
std::unique_ptr<cli::Command> newLabelDefineUpdateCmd() {
  auto cmd = newVerb({.use = "update",
                      .help = "Update a Label Definition's mutable fields",
                      .exchange = Exchange{.step = Step::Patch, .reader = readLabelBody}});
  auto idFlag = addDefinitionIdFlag(*cmd);
  auto& f = cmd->flags();
  auto description = f.addString("description", "", "human description (max 512 chars)");
  auto kinds = f.addStringSlice("applicable-kinds", {}, "object kinds the Definition applies to");
  auto required = f.addBool("required", false, "Assignments mandatory on every applicable object");
  auto onDelete = addOnDeleteFlag(f);
  return runs(std::move(cmd), [idFlag, description, kinds, required, onDelete](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    // Every field starts out unset, and an unset field asks for no change.
    client::LabelDefinitionUpdateRequest body;
    // A description given as "" is sent as an empty string, which is how a caller can blank the
    // old text.
    setIfGiven(description, body.Description);
    // Given without an item, the kinds go out as null.
    if (kinds.given()) {
      // Three outcomes are possible: without the flag the field is absent, with no items it is
      // null, and with node and project it is a list of those two. Merging the first two would
      // turn a patch of another field into one that also resets the kinds.
      if (kinds->empty())
        body.ApplicableKinds.setNull();
      else
        body.ApplicableKinds.set(*kinds);
    }
    // `--required=false` is sent as false; without the flag the field is left out.
    setIfGiven(required, body.Required);
    // An empty `--on-delete` reaches parse and fails, so the patch is not sent. Testing for
    // emptiness, as create does, would silently ignore the flag.
    if (onDelete.given()) {
      TRY_ASSIGN(policy, onDelete.parse());
      body.OnDelete = std::move(policy);
    }
    // No field is needed: an empty patch is still sent.
    return r.exchange(&client::LabelDefinitionsApi::UpdateLabelDefinition, id, body).render<labelDefinitionPayload>();
  });
}

// Success is the 204 status alone: there is no record to decode and nothing is rendered.
std::unique_ptr<cli::Command> newLabelDefineDeleteCmd() {
  auto cmd = newVerb({.use = "delete",
                      .help = "Delete a Label Definition",
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readLabelBody, .accepted = 204, .reads = Reads::Status}});
  auto idFlag = addDefinitionIdFlag(*cmd);
  return runs(std::move(cmd), [idFlag](VerbRun& r) -> Result<void> {
    const codec::Uuid id = r.uuid(idFlag);
    return r.exchange(&client::LabelDefinitionsApi::DeleteLabelDefinition, id).discard();
  });
}

std::unique_ptr<cli::Command> newLabelDefineCmd() {
  return withVerbs(newFamilyGroup("define", "Manage Label Definitions"), newLabelDefineCreateCmd(),
                   newLabelDefineListCmd(), newLabelDefineGetCmd(), newLabelDefineUpdateCmd(),
                   newLabelDefineDeleteCmd());
}

// ---------------------------------------------------------------------------
// Selector preview.

std::string joinValues(const std::optional<std::vector<std::string>>& values) {
  // An absent list and an empty one both give an empty string; the values a and b give "a,b".
  return values.has_value() ? fmt::format("{}", fmt::join(*values, ",")) : "";
}

// Pre-order: a node's row, then each child's whole subtree in order. An
// explicit stack keeps a deep tree off the call stack.
void walkSelectorAST(const client::LabelSelectorASTNode& root, std::vector<output::Row>& rows) {
  // The stack holds pointers into the caller's tree, so no node is copied, and the tree must stay
  // alive and unchanged during the walk.
  std::vector<const client::LabelSelectorASTNode*> pending{&root};
  while (!pending.empty()) {
    const client::LabelSelectorASTNode* node = pending.back();
    pending.pop_back();
    // A node without a key or value gets empty cells, so each row keeps four cells to match the
    // headers.
    rows.push_back({node->Op.str(), node->Key.value_or(""), node->Value.value_or(""), joinValues(node->Values)});
    if (!node->Children.has_value()) continue;
    // Children are pushed last to first because the stack pops the newest entry. For a root with
    // children A and B, where A has C and D: B and A are pushed, A is popped, then D and C are
    // pushed, and the rows read root, A, C, D, B.
    for (auto it = node->Children->rbegin(); it != node->Children->rend(); ++it) pending.push_back(&*it);
  }
}

// The server's answer: its errors as rows when it has any, else the parsed
// tree node by node. JSON and YAML carry the answer as received.
struct labelSelectorPreviewPayload final : output::TableRenderer {
  using RecordType = client::LabelSelectorPreviewResponse;
  RecordType Record;

  labelSelectorPreviewPayload() = default;
  explicit labelSelectorPreviewPayload(RecordType r) : Record(std::move(r)) {}

  std::vector<std::string> Headers() const override { return {"OP", "KEY", "VALUE", "VALUES"}; }
  std::vector<output::Row> Rows() const override {
    std::vector<output::Row> rows;
    // Errors take precedence: if the answer holds both errors and a tree, the table shows just the
    // errors. An errors list that is present but empty counts as none.
    if (Record.Errors.has_value() && !Record.Errors->empty()) {
      // Errors reuse the tree's columns. A message "unexpected token" at position 7 prints ERROR
      // under OP, nothing under KEY, the message under VALUE and @7 under VALUES.
      for (const auto& e : *Record.Errors) rows.push_back({"ERROR", "", e.Message, fmt::format("@{}", e.Position)});
      return rows;
    }
    // With neither errors nor a tree the table has headers and no rows.
    if (Record.Ast.has_value()) walkSelectorAST(*Record.Ast, rows);
    return rows;
  }

  static const codec::RecordDesc& Desc() {
    return embeddedRecordDesc<labelSelectorPreviewPayload>("labelSelectorPreviewPayload");
  }
};

std::unique_ptr<cli::Command> newLabelSelectorPreviewCmd() {
  auto cmd = newVerb({.use = "preview",
                      .help = "Parse-test a Label selector expression",
                      .exchange = Exchange{.step = Step::Post, .reader = readLabelBody}});
  auto selector = addRequiredString(*cmd, "selector", "raw selector expression");
  return runs(std::move(cmd), [selector](VerbRun& r) -> Result<void> {
    // A wrong expression is the server's finding, not a failure here.
    client::LabelSelectorPreviewRequest body;
    // Sent as typed, with no trimming, so the positions in the server's errors refer to the text
    // the user wrote.
    body.Expression = *selector;
    return r.exchange(&client::LabelsApi::PreviewLabelSelector, body).render<labelSelectorPreviewPayload>();
  });
}

std::unique_ptr<cli::Command> newLabelSelectorCmd() {
  return withVerbs(newFamilyGroup("selector", "Inspect Label selectors"), newLabelSelectorPreviewCmd());
}

// ---------------------------------------------------------------------------
// Object Label Assignments.

output::Row labelAssignmentRow(const client::LabelAssignment& a) {
  // The value is JSON, not plain text, so it goes through cellValue. The set verb writes strings,
  // but the row does not rely on that.
  return {a.ObjectKind, cellUuid(a.ObjectId), a.QualifiedKey, cellValue(a.Value), a.AssignedBy};
}

struct labelAssignmentTable {
  static std::vector<std::string> Headers() {
    return {"OBJECT_KIND", "OBJECT_ID", "QUALIFIED_KEY", "VALUE", "ASSIGNED_BY"};
  }
  static constexpr auto Row = labelAssignmentRow;
};

using labelAssignmentPayload = recordPayload<client::LabelAssignment, labelAssignmentTable>;
using labelAssignmentListPayload = listPayload<client::LabelAssignmentList, labelAssignmentTable>;

// Built by parseObjectReference, so a holder can count on a non-empty kind and a parsed id. The
// kind is not checked against a list of known kinds; an unknown one goes to the server.
struct objectReference {
  std::string kind;  // trimmed and lower-cased; one path segment
  codec::Uuid id;
};

// kind:id, split at the first colon (the id may hold more, as urn:uuid:
// does). Every message quotes the reference as typed.
Result<objectReference> parseObjectReference(std::string_view ref) {
  // For " Node : urn:uuid:<uuid>" the first colon is at index 6: the kind becomes "node" and the
  // id text "urn:uuid:<uuid>". Splitting at the last colon would cut such an id apart.
  const std::size_t colon = ref.find(':');
  // Covers a reference with no colon and one that starts with it. A kind made of spaces passes
  // this test and is caught after trimming.
  if (colon == std::string_view::npos || colon == 0)
    return failf("object reference {}: expected kind:id (e.g. node:<uuid>)", quote(ref));
  const std::string kind = lowerText(trimSpace(ref.substr(0, colon)));
  // A colon at the very end is fine for substr: "node:" has size 5 and the colon at 4, so
  // substr(5) is an empty view, reported below as a missing id.
  const std::string_view idText = trimSpace(ref.substr(colon + 1));
  // Reached by a reference such as " :<uuid>", whose kind is empty once trimmed.
  if (kind.empty()) return failf("object reference {}: missing kind before colon", quote(ref));
  if (idText.empty()) return failf("object reference {}: missing id after colon", quote(ref));
  auto id = codec::Uuid::parse(idText);
  if (!id.has_value()) return fail(wrap(id.error(), fmt::format("object reference {}: invalid UUID", quote(ref))));
  return objectReference{kind, *id};
}

// Writes one Assignment with a PUT, so repeating the command with another value replaces the old
// one instead of adding a second.
std::unique_ptr<cli::Command> newLabelObjectSetCmd() {
  auto cmd = newVerb({.use = "set <kind:id>",
                      .help = "Set (upsert) a Label Assignment on an object",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Put, .reader = readLabelBody}});
  // Parsed after the object reference.
  auto definition =
      parsedByRun(addRequiredString(*cmd, "definition-id", "parent Label Definition UUID", Kind::Uuid));
  auto value = addRequiredString(*cmd, "value", "Assignment value as a literal");
  return runs(std::move(cmd), [definition, value](VerbRun& r) -> Result<void> {
    // The object reference is checked before the definition id, so when both are malformed the
    // error is about the reference.
    TRY_ASSIGN(object, parseObjectReference(r.arg(0)));
    TRY_ASSIGN(definitionId, r.parseUuid(definition));
    // Always a JSON string, even when the text reads like a number, a
    // boolean or JSON.
    client::LabelAssignmentRequest body;
    body.DefinitionId = definitionId;
    body.Value = codec::JsonValue(*value);
    // The kind and id address the object, while the body carries the Definition and the value.
    return r.exchange(&client::ObjectsApi::PutObjectLabel, object.kind, object.id, body)
        .render<labelAssignmentPayload>();
  });
}

// Unlike the list of Definitions, this one has no paging flags: a single exchange fetches the list
// and renders it.
std::unique_ptr<cli::Command> newLabelObjectListCmd() {
  auto cmd = newVerb({.use = "list <kind:id>",
                      .help = "List Label Assignments on an object",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.step = Step::Get, .reader = readLabelBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(object, parseObjectReference(r.arg(0)));
    return r.exchange(&client::ObjectsApi::ListObjectLabels, object.kind, object.id)
        .render<labelAssignmentListPayload>();
  });
}

std::unique_ptr<cli::Command> newLabelObjectDeleteCmd() {
  auto cmd = newVerb({.use = "delete <kind:id>",
                      .help = "Delete a Label Assignment from an object",
                      .args = cli::exactArgs(1),
                      .destructive = Destructive{},
                      .exchange = Exchange{.reader = readLabelBody, .accepted = 204, .reads = Reads::Status}});
  // Delete names the label by its qualified key, whereas set names it by the Definition's UUID;
  // the list verb shows the key under QUALIFIED_KEY.
  auto key = addRequiredString(*cmd, "qualified-key", "fully-qualified Label key, e.g. platform/env");
  return runs(std::move(cmd), [key](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(object, parseObjectReference(r.arg(0)));
    // The key goes out as typed, even empty.
    client::DeleteObjectLabelParams params;
    params.QualifiedKey = *key;
    // The object is parsed before this point, so a malformed reference deletes nothing. The answer
    // is judged by its status and no record is printed.
    return r.exchange(&client::ObjectsApi::DeleteObjectLabel, object.kind, object.id, &params).discard();
  });
}

// The three verbs take the same kind:id argument and parse it with the same function, so a change
// to that syntax reaches them all.
std::unique_ptr<cli::Command> newLabelObjectCmd() {
  return withVerbs(newFamilyGroup("object", "Manage object Label Assignments"), newLabelObjectSetCmd(),
                   newLabelObjectListCmd(), newLabelObjectDeleteCmd());
}

}  // namespace

// Joins the three groups into one command and hands ownership to the caller. The API paths in the
// help are plain text, not derived from the client calls, so they must be edited by hand if an
// endpoint moves.
std::unique_ptr<cli::Command> NewLabelCmd() {
  return withVerbs(newFamilyGroup("label", "Manage Label Definitions, selectors, and Assignments",
                                  "Labels on three API surfaces:\n"
                                  "  /v1/label-definitions          create, list, get, update and delete Label Definitions\n"
                                  "  /v1/labels/selectors/preview   parse-test a selector expression\n"
                                  "  /v1/objects/{kind}/{id}/labels set, list and delete the Assignments on an object"),
                   newLabelDefineCmd(), newLabelSelectorCmd(), newLabelObjectCmd());
}

}  // namespace ondrik::commands
