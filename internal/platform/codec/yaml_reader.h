// One YAML document normalised to JSON text, for documents a user writes by
// hand (a policy revision) and the JSON decoder then reads into a record.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/core/errors.h"

namespace ondrik::codec {

// The first YAML document of `yaml` as compact JSON text: mappings with
// their keys in byte order, plain scalars typed (null, booleans, integers,
// floats, dates and date-times as RFC 3339 text), everything quoted, block
// or tagged !!str a string. An empty input is "null". Errors read
// "parse: ..." (syntax, a repeated mapping key, a broken alias, a control
// character) or "normalise: ..." (a mapping key that is not a string, a
// number with no JSON form).
[[nodiscard]] Result<std::string> yamlDocumentToJson(std::string_view yaml);

}  // namespace ondrik::codec
