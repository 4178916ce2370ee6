// One YAML document normalised to JSON text, for documents a user writes by
// hand (a policy revision) and the JSON decoder then reads into a record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/core/errors.h"

namespace ondrik::codec {

// The first YAML document of `yaml` as compact JSON text: mappings with
// their keys in byte order, plain scalars typed (null, booleans, integers,
// floats, dates and date-times as RFC 3339 text), everything quoted, block
// or tagged !!str a string. An empty input is "null". Aliases may add at
// most `aliasBudget` bytes to the document, each counted as the text of
// what it repeats and a byte for each node in it, and nest it no deeper
// than 1,000 levels. Errors read "parse: ..." (syntax, a repeated mapping
// key, a broken alias, aliases past the budget: "parse: line 7: aliases
// expand past the 1048576-byte limit", or too deep, a control character)
// or "normalise: ..." (a mapping key that is not a string, a number with no
// JSON form).
[[nodiscard]] Result<std::string> yamlDocumentToJson(std::string_view yaml, std::size_t aliasBudget);

}  // namespace ondrik::codec
