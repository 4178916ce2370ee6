// A record's YAML written in parts, for a document assembled while its data
// arrives (a long list encoded page by page).
#pragma once

#include <cstddef>

#include "internal/platform/codec/record.h"
#include "internal/platform/codec/yaml_emitter.h"

namespace ondrik::codec::detail {

// The fields from..to (indices into d.fields) of an open mapping, each key
// and value as the record encoder writes them.
void writeFieldsYaml(YamlEmitter& e, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to);

}  // namespace ondrik::codec::detail
