#include "cmd/ondrik/commands/policy_yaml.h"

#include <utility>

#include "cmd/ondrik/frame/input.h"
#include "internal/platform/codec/yaml_reader.h"

namespace ondrik::commands {

Result<std::string> readRevisionJson(const Context& ctx, std::istream& in, std::string_view spec) {
  TRY_ASSIGN(bytes, readNamedInput(ctx, in, spec, InputSpec{"--revision-yaml"}));
  // Aliases may repeat as much as the document itself may hold.
  auto json = codec::yamlDocumentToJson(bytes, kDocumentInputCap);
  if (!json.has_value()) return fail(wrap(json.error(), "--revision-yaml"));
  return std::move(*json);
}

}  // namespace ondrik::commands
