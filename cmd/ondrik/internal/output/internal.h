// Helpers shared by the output units; not part of the package's interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/ondrik/internal/output/format.h"

namespace ondrik::output {

class APIError;

namespace detail {

// Decodes a problem document into a new APIError the way the JSON reader
// treats records (keys matched without regard to letter case, undeclared
// keys ignored, a wrong JSON type fails the whole document); null when the
// bytes are not such a document.
std::shared_ptr<APIError> decodeProblemDocument(std::string_view body);
// The same for the document's code and detail alone (DecodeRefusal): its
// other members are neither read nor checked.
std::shared_ptr<APIError> decodeRefusalMembers(std::string_view body);

// The record the JSON and YAML writers render a table as: the members (or
// keys) headers and rows, in that order.
struct tablePayload {
  std::optional<std::vector<std::string>> Headers;
  std::optional<std::vector<Row>> Rows;
  static const codec::RecordDesc& Desc();
};

}  // namespace detail
}  // namespace ondrik::output
