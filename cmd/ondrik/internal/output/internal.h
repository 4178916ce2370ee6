// Helpers shared by the output units; not part of the package's interface.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ondrik::output {

class APIError;

namespace detail {

// Decodes a problem document into a new APIError the way the JSON reader
// treats records (keys matched without regard to letter case, undeclared
// keys ignored, a wrong JSON type fails the whole document); null when the
// bytes are not such a document.
std::shared_ptr<APIError> decodeProblemDocument(std::string_view body);

}  // namespace detail
}  // namespace ondrik::output
