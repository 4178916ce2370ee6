// The policy revision document: one YAML document read from a file or from
// standard input, normalised to JSON text, then decoded into the request
// record of the command that reads it (policy update, policy dry-run).
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/context.h"
#include "internal/platform/core/errors.h"

namespace ondrik::commands {

// Reads the document named by `spec` ("-": `in`; anything else a regular
// file or a pipe) and normalises it (codec::yamlDocumentToJson); `ctx` ends
// the wait for a pipe's writer. A document beyond kDocumentInputCap bytes is
// refused rather than cut: a cut document could still parse and land a
// partial policy; so is one whose aliases would add more than that many
// bytes. Errors carry the "--revision-yaml: " prefix.
[[nodiscard]] Result<std::string> readRevisionJson(const Context& ctx, std::istream& in, std::string_view spec);

// readPolicyRevisionYAML: the document named by `spec` decoded into `dst`, a
// new, empty request record. Keys match the record's ignoring letter case
// (an exact match first), unknown keys are ignored and null counts as
// absent; a wrong type or a malformed UUID reads "--revision-yaml: decode:
// ...". A null document leaves `dst` empty.
// "-" reads `in` (the run's standard input, Deps.Stdin); `ctx` (the run's)
// ends the wait for input.
template <class Rec>
[[nodiscard]] Result<void> readPolicyRevisionYAML(const Context& ctx, std::istream& in, std::string_view spec,
                                                  Rec& dst) {
  TRY_ASSIGN(json, readRevisionJson(ctx, in, spec));
  if (auto r = codec::decodeJson(json, dst); !r.has_value()) return fail(wrap(r.error(), "--revision-yaml: decode"));
  return ok();
}

}  // namespace ondrik::commands
