// Problem documents of the control plane (application/problem+json with the
// platform's own members). The rule by which a body is read, and the
// readers that apply it, are reader.h's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/errors.h"
#include "internal/platform/core/mask.h"
#include "internal/platform/core/strfmt.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::output {

// Every response body is read through this limit; the rest is dropped
// without notice.
inline constexpr std::size_t kBodyLimit = httpx::kBodyLimit;
// How much of a body that is not a problem document becomes the detail.
inline constexpr std::size_t detailMaxLen = kQuotedServerTextMax;

// A problem document plus the HTTP status of the response that carried it.
// It travels in error chains: as<output::APIError>(err) finds it.
class APIError final : public ErrorNode {
 public:
  int Status = 0;
  std::string Type;
  std::string Title;
  std::string Detail;
  std::string Instance;
  std::string Code;
  std::string Reason;
  std::vector<std::string> RelationPath;
  std::string RequestID;
  // Set locally when the body could be read only in part; never printed.
  std::string TruncationWarning;

  // The error text: head, code, detail and the relation-path / request-id
  // trailer.
  std::string Error() const;
  std::string text() const override { return Error(); }
};

// True for a 403 whose reason names a relation-based denial.
bool IsRebacDenied(const APIError* e);

// Wraps a problem into an error value (the problem is the error itself, not
// wrapped in any context).
ondrik::Error toError(std::shared_ptr<const APIError> e);

// Builds the problem for a response whose status the caller did not expect.
// Never fails; a null response gives "HTTP 0: nil response".
std::shared_ptr<APIError> DecodeProblem(const httpx::Response* resp);

// The same from the parts of a response: its status, Content-Type value and
// body bytes (cut at kBodyLimit here), and the error that interrupted reading
// the body, if any. A body that `mask` has masked is cut as fallbackError
// says.
std::shared_ptr<APIError> DecodeProblem(int status, std::string_view contentType,
                                        std::string_view body,
                                        const std::optional<ondrik::Error>& readError = std::nullopt,
                                        const TextMask* mask = nullptr);

// True when the media type of a Content-Type value is application/problem+json.
bool isProblemContentType(std::string_view contentType);

// The problem for a body that is not a problem document: the detail is its
// first detailMaxLen bytes, and where `mask` has masked the body, never ends
// in the start of a secret.
std::shared_ptr<APIError> fallbackError(int status, std::string_view body, const TextMask* mask = nullptr);

// A refusal that a flow acts on by its code: the code and detail of the
// problem document in `body` (cut at kBodyLimit here) whatever its media
// type, read for those two members alone (another member of an unexpected
// type does not hide them; a null one reads as empty), with `status`. A body
// that holds no such object gives neither, never a quote of the body.
std::shared_ptr<APIError> DecodeRefusal(int status, std::string_view body);

}  // namespace ondrik::output
