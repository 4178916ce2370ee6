// A record's JSON written in parts, for a document assembled while its data
// arrives (a long list encoded page by page).
#pragma once

#include <cstddef>

#include "internal/platform/codec/json_writer.h"
#include "internal/platform/codec/record.h"

namespace ondrik::codec::detail {

// The members from..to (indices into d.members) of an open object, each
// written or left out as the record encoder does.
void writeMembersJson(JsonWriter& w, const RecordDesc& d, const void* obj, std::size_t from, std::size_t to);

}  // namespace ondrik::codec::detail
