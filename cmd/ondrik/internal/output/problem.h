// Problem documents of the control plane (application/problem+json with the
// platform's own members) and the one rule by which every command reads a
// response body.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/core/errors.h"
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

  // 3 for 401, 4 for 403 and 404, 1 otherwise.
  int ExitCode() const;
};

// True for a 403 whose reason names a relation-based denial.
bool IsRebacDenied(const APIError* e);

// The exit status that a run ending in this problem gets (the named problem
// codes first, then ExitCode).
int exitCodeForAPIError(const APIError& e);

// Wraps a problem into an error value (the problem is the error itself, not
// wrapped in any context).
ondrik::Error toError(std::shared_ptr<const APIError> e);

// Builds the problem for a response whose status the caller did not expect.
// Never fails; a null response gives "HTTP 0: nil response".
std::shared_ptr<APIError> DecodeProblem(const httpx::Response* resp);

// The same from the parts of a response: its status, Content-Type value and
// body bytes (cut at kBodyLimit here), and the error that interrupted reading
// the body, if any.
std::shared_ptr<APIError> DecodeProblem(int status, std::string_view contentType,
                                        std::string_view body,
                                        const std::optional<ondrik::Error>& readError = std::nullopt);

// True when the media type of a Content-Type value is application/problem+json.
bool isProblemContentType(std::string_view contentType);

// The problem for a body that is not a problem document.
std::shared_ptr<APIError> fallbackError(int status, std::string_view body);

// The response-reading rule. Every reader takes the word that starts its
// messages (the family's command word, or a command's own name), the response
// and the accepted status (or statuses, compared in order). The body is read
// through kBodyLimit; a body the transport could not read to its end (or to
// the limit) fails with "<word>: read body: <cause>", whatever the status;
// a status that is not accepted gives the APIError that
// DecodeProblem builds from the bytes read, returned as the error itself,
// never wrapped.
//
// The bytes read, possibly none; the families' record and value forms are
// their BodyReader's (cmd/ondrik/frame/reader.h).
Result<std::string> readBytes(std::string_view word, const httpx::Response& resp, int accepted);
Result<std::string> readBytes(std::string_view word, const httpx::Response& resp,
                              std::initializer_list<int> accepted);
Result<std::string> readBytes(std::string_view word, const httpx::Response& resp, std::span<const int> accepted);

// The first step of every reader: "<word>: read body: <cause>" when the
// body could not be read to its end or to the limit.
Result<void> checkBodyRead(std::string_view word, const httpx::Response& resp);

namespace detail {

// The body cut at kBodyLimit when the status is one of `accepted` (and
// `matched` set to it); the APIError otherwise; "<word>: read body: %w"
// when the body could not be read.
Result<std::string_view> acceptedBody(std::string_view word, const httpx::Response& resp,
                                      std::span<const int> accepted, int& matched);
ondrik::Error parseError(std::string_view word, const ondrik::Error& cause);

}  // namespace detail

}  // namespace ondrik::output
