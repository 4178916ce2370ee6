// blueprint: read the Blueprint catalogue, register Blueprints and publish
// their immutable versions from JSON documents.
#include <fmt/core.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/ondrik/frame/frame.h"
#include "cmd/ondrik/frame/input.h"
#include "cmd/ondrik/frame/paging.h"
#include "cmd/ondrik/frame/payload.h"
#include "internal/platform/core/strfmt.h"
#include "pkg/openapi/v1/client/area_blueprints.gen.h"

namespace ondrik::commands {
namespace {

// Shared by the verbs here that make a request. It keeps BodyReader's default options, unlike the
// audit reader, which sets its own handling of empty bodies and parse errors.
constexpr BodyReader readBlueprintBody{"blueprint"};

// An absent list and an empty one both give an empty cell. The kinds aws and gcp give "aws,gcp",
// in the order received, with no sorting or removal of duplicates.
std::string joinedKinds(const std::optional<std::vector<client::BlueprintVersionResponseProviderKinds>>& kinds) {
  std::string out;
  if (!kinds.has_value()) return out;
  for (const auto& k : *kinds) {
    // The comma goes in front of a kind, and only once there is text before it, so the result has
    // no leading or trailing separator.
    if (!out.empty()) out += ",";
    out += k.str();
  }
  return out;
}

// The four Blueprint cells repeat on each version's row, so a line can be read or filtered on its
// own.
output::Row blueprintRowWithVersion(const client::BlueprintResponse& b, const client::BlueprintVersionResponse& v) {
  return {cellUuid(b.Id), b.Slug, b.DisplayName, b.Status.str(), v.Version, joinedKinds(v.ProviderKinds)};
}

// The two empty strings keep the row at six cells, the width of blueprintPayload's headers and of
// blueprintRowWithVersion. A change of columns must be made in all three.
output::Row blueprintRowNoVersion(const client::BlueprintResponse& b) {
  return {cellUuid(b.Id), b.Slug, b.DisplayName, b.Status.str(), "", ""};
}

// One Blueprint, one row per version (one row with empty version cells
// when it has none).
struct blueprintPayload final : output::TableRenderer {
  using RecordType = client::BlueprintResponse;
  RecordType Record;

  blueprintPayload() = default;
  // Takes the record by value and moves it in, so the payload owns its data and does not depend on
  // the response it came from.
  explicit blueprintPayload(RecordType r) : Record(std::move(r)) {}

  std::vector<std::string> Headers() const override {
    return {"ID", "SLUG", "DISPLAY_NAME", "STATUS", "VERSION", "PROVIDER_KINDS"};
  }
  std::vector<output::Row> Rows() const override {
    // The has_value test must stay first, since reading through an empty optional is undefined.
    // After this line there is at least one version: three versions give three rows.
    if (!Record.Versions.has_value() || Record.Versions->empty()) return {blueprintRowNoVersion(Record)};
    std::vector<output::Row> rows;
    rows.reserve(Record.Versions->size());
    for (const auto& v : *Record.Versions) rows.push_back(blueprintRowWithVersion(Record, v));
    return rows;
  }

  // The tables given to recordPayload turn one record into one row. This payload can need several,
  // so it implements the renderer itself and has to supply its own descriptor as well.
  static const codec::RecordDesc& Desc() { return embeddedRecordDesc<blueprintPayload>("blueprintPayload"); }
};

// The list shows the Blueprints alone; versions only through get.
struct blueprintListTable {
  // Differs from the columns of get: CREATED_AT is shown here, while VERSION and PROVIDER_KINDS
  // are not.
  static std::vector<std::string> Headers() { return {"ID", "SLUG", "DISPLAY_NAME", "STATUS", "CREATED_AT"}; }
  static output::Row Row(const client::BlueprintResponse& b) {
    return {cellUuid(b.Id), b.Slug, b.DisplayName, b.Status.str(), cellTime(b.CreatedAt)};
  }
};

// Used for the answer to "version create". It shows the injection strategy and the creation time,
// which the per-version rows of get leave out.
struct blueprintVersionTable {
  static std::vector<std::string> Headers() {
    return {"VERSION", "INJECTION_STRATEGY", "PROVIDER_KINDS", "CREATED_AT"};
  }
  static output::Row Row(const client::BlueprintVersionResponse& v) {
    return {v.Version, v.InjectionStrategy.str(), joinedKinds(v.ProviderKinds), cellTime(v.CreatedAt)};
  }
};

using blueprintListPayload = listPayload<client::BlueprintList, blueprintListTable>;
using blueprintVersionPayload = recordPayload<client::BlueprintVersionResponse, blueprintVersionTable>;

// One JSON-object document named by a flag; a file holding null gives none,
// which is sent as null.
Result<std::optional<codec::JsonObject>> readJSONObjectFile(const VerbRun& r, std::string_view name,
                                                            const std::string& path) {
  // Reading and parsing fail with different texts. For --xrd-file, an input that cannot be read is
  // reported under "xrd-file: read" and the quoted path, while one with the wrong content is
  // reported as "must be a JSON object".
  const std::string label = fmt::format("{}: read {}", name, quote(path));
  TRY_ASSIGN(bytes, readNamedInput(r, path, {label}));
  TRY_ASSIGN(obj, parseJSONObject(bytes, fmt::format("{}: {} must be a JSON object", name, quote(path)), Fault::Plain));
  // Three outcomes have to stay distinct: an error for bad input, an empty optional for a document
  // holding null, and a value for an object. An empty object {} is a value, not null.
  if (!obj.isSet()) return std::optional<codec::JsonObject>();
  return std::optional<codec::JsonObject>(std::move(obj.get()));
}

// One page of the catalogue; limit and cursor only when set.
Result<Page<client::BlueprintList>> fetchBlueprintPage(const VerbRun& r, std::optional<int> limit,
                                                       const std::string& cursor) {
  // Lives until the function returns, which covers the exchange below that is given its address.
  client::ListBlueprintsParams params;
  setPaging(params, limit, cursor);
  return r.exchange(&client::BlueprintsApi::ListBlueprints, &params).page<client::BlueprintList>();
}

std::unique_ptr<cli::Command> newBlueprintListCmd() {
  auto cmd = newVerb({.use = "list",
                      .help = "List Blueprints in the catalogue",
                      .exchange = Exchange{.step = Step::Get, .reader = readBlueprintBody, .reads = Reads::Page}});
  PagingFlags paging = addPagingFlags(*cmd, AllFlag::Offered);
  // paging is captured by value because the builder's local is gone when the command runs. The
  // inner callback may use references, as renderList is called while this run is still active.
  return runs(std::move(cmd), [paging](VerbRun& r) -> Result<void> {
    // Calls back for a page with the cursor to use; the limit stays the same from one call to the
    // next.
    return renderList<blueprintListPayload>(r, paging, [&r, &paging](const std::string& cursor) {
      return fetchBlueprintPage(r, paging.sentLimit(), cursor);
    });
  });
}

std::unique_ptr<cli::Command> newBlueprintGetCmd() {
  auto cmd = newVerb({.use = "get <id>",
                      .help = "Get a Blueprint by identifier",
                      .args = cli::exactArgs(1),
                      .exchange = Exchange{.reader = readBlueprintBody}});
  return runs(std::move(cmd), [](VerbRun& r) -> Result<void> {
    // Index 0 relies on exactArgs(1) above. A malformed identifier returns here, before a request
    // is made.
    TRY_ASSIGN(id, r.uuidArg(0, "id"));
    return r.exchange(&client::BlueprintsApi::GetBlueprint, id).render<blueprintPayload>();
  });
}

std::unique_ptr<cli::Command> newBlueprintCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Register a Blueprint",
                      .exchange = Exchange{.step = Step::Post, .reader = readBlueprintBody, .accepted = 201}});
  auto& f = cmd->flags();
  auto slug = addRequiredString(*cmd, "slug", "kebab-case catalogue handle");
  auto name = addRequiredString(*cmd, "display-name", "human-readable Blueprint name");
  auto description = f.addString("description", "", "optional free-form description");
  // Named without dashes in its error, as the argument placeholders are.
  auto domain = parsedByRun(
      f.addString("domain-id", "", "optional owning Domain UUID (catalogue-wide when omitted)", Kind::Uuid));
  return runs(std::move(cmd), [slug, name, description, domain](VerbRun& r) -> Result<void> {
    client::BlueprintCreateRequest body;
    // An explicitly empty --domain-id is treated as omitted and leaves DomainId unset, which makes
    // the Blueprint catalogue-wide. A script that passes an unset variable here gets that result
    // without an error.
    if (!domain->empty()) {
      TRY_ASSIGN(domainId, parseUuidArg(domain.name(), *domain));  // "domain-id: ..."
      body.DomainId = domainId;
    }
    body.Slug = *slug;
    body.DisplayName = *name;
    // Here too empty means omitted: an empty description is not sent as an empty string.
    if (!description->empty()) body.Description = *description;
    // Rendered by the same payload as get. An answer without versions therefore prints one row
    // whose last two cells are empty.
    return r.exchange(&client::BlueprintsApi::RegisterBlueprint, body).render<blueprintPayload>();
  });
}

std::unique_ptr<cli::Command> newBlueprintVersionCreateCmd() {
  auto cmd = newVerb({.use = "create",
                      .help = "Publish a Blueprint version",
                      .exchange = Exchange{.step = Step::Post, .reader = readBlueprintBody, .accepted = 201}});
  auto& f = cmd->flags();
  auto blueprint = parsedByRun(addRequiredString(*cmd, "blueprint-id", "parent Blueprint UUID", Kind::Uuid));
  auto version = addRequiredString(*cmd, "version", "version label, unique within the Blueprint");
  auto strategy =
      addRequiredString(*cmd, "injection-strategy", "one of cloud-init-user-data, helm-values, provider-secret");
  // addRequiredString covers plain strings only, so the list flag is wrapped in requiredFlag to
  // make it mandatory. "aws,gcp" arrives as two elements.
  auto kinds = requiredFlag(
      *cmd, f.addStringSlice("provider-kinds", {}, "comma-separated provider kinds: aws,gcp,hetzner,openstack"));
  auto xrd = addRequiredString(*cmd, "xrd-file", "path to the Crossplane XRD manifest as a JSON file", Kind::File);
  auto composition = addRequiredString(*cmd, "composition-file",
                                       "path to the Crossplane Composition manifest as a JSON file", Kind::File);
  auto schema = addRequiredString(*cmd, "parameter-schema-file",
                                  "path to the parameter-schema document as a JSON file, of the form "
                                  "{\"parameters\":[...]}",
                                  Kind::File);
  // All local input is checked before the single request at the end: first the parent identifier,
  // then the XRD, the composition and the schema. The first failure returns, so a run with two bad
  // files reports only the earlier one and publishes nothing.
  return runs(std::move(cmd), [blueprint, version, strategy, kinds, xrd, composition, schema](VerbRun& r) -> Result<void> {
    TRY_ASSIGN(blueprintId, parseUuidArg(blueprint.name(), *blueprint));  // "blueprint-id: ..."
    TRY_ASSIGN(xrdDoc, readJSONObjectFile(r, xrd.name(), *xrd));
    TRY_ASSIGN(compositionDoc, readJSONObjectFile(r, composition.name(), *composition));
    TRY_ASSIGN(schemaDoc, readJSONObjectFile(r, schema.name(), *schema));
    // The server judges the label, the kinds, the strategy and the documents.
    client::BlueprintVersionCreateRequest body;
    body.Version = *version;
    // The documents are moved because they can be large and are not used again; do not read
    // xrdDoc, compositionDoc or schemaDoc below this point.
    body.Xrd = std::move(xrdDoc);
    body.Composition = std::move(compositionDoc);
    body.ParameterSchema = std::move(schemaDoc);
    body.ProviderKinds = *kinds;
    body.InjectionStrategy = *strategy;
    // The parent identifier is passed apart from the body, which has no field set for it here. The
    // answer is the new version alone, hence the version table and not blueprintPayload.
    return r.exchange(&client::BlueprintsApi::PublishBlueprintVersion, blueprintId, body)
        .render<blueprintVersionPayload>();
  });
}

// Holds create alone, reached as "blueprint version create"; the group makes no request of its
// own.
std::unique_ptr<cli::Command> newBlueprintVersionCmd() {
  return withVerbs(newFamilyGroup("version", "Manage Blueprint versions",
                                  "Blueprint versions are immutable. Read them through 'blueprint get';\n"
                                  "'create' publishes a new one."),
                   newBlueprintVersionCreateCmd());
}

}  // namespace

// The entry point for the whole command tree. Verbs are reachable only through the builders passed
// here, and the help text lists them by hand, so a new verb needs both.
std::unique_ptr<cli::Command> NewBlueprintCmd() {
  return withVerbs(newFamilyGroup("blueprint", "Manage the Blueprint Catalog",
                                  "Manage the Blueprint catalogue at /v1/blueprints.\n\n"
                                  "  list, get        inspect the catalogue\n"
                                  "  create           register a Blueprint (a platform-management permission\n"
                                  "                   on the server)\n"
                                  "  version create   publish an immutable version under a Blueprint (the\n"
                                  "                   Blueprint's publish permission on the server)"),
                   newBlueprintListCmd(), newBlueprintGetCmd(), newBlueprintCreateCmd(), newBlueprintVersionCmd());
}

}  // namespace ondrik::commands
