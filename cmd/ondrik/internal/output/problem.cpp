/*
 * Turns an unexpected HTTP response into an APIError and an APIError into the line shown for it.
 * DecodeProblem reads the body as a problem document when the media type says so, and falls back
 * to quoting the start of the body when that fails. DecodeRefusal ignores the media type and never
 * quotes. In each case the status of the response replaces one found in the body.
 */
#include "cmd/ondrik/internal/output/problem.h"

#include <fmt/format.h>

#include "internal/platform/core/ascii.h"
#include "internal/platform/core/strfmt.h"

#include "cmd/ondrik/internal/output/internal.h"
#include "internal/platform/core/trim.h"

namespace ondrik::output {

// Title "Forbidden", code "denied", detail "no access" and request id "r1" give "Forbidden
// (denied): no access (request_id=r1)". Without a title the head is "HTTP 403" for status 403.
std::string APIError::Error() const {
  std::string head = Title.empty() ? fmt::format("HTTP {}", Status) : Title;
  std::string text;
  if (!Code.empty()) {
    text = Detail.empty() ? fmt::format("{} ({})", head, Code)
                          : fmt::format("{} ({}): {}", head, Code, Detail);
  } else if (!Detail.empty()) {
    text = fmt::format("{}: {}", head, Detail);
  } else {
    text = std::move(head);
  }

  std::vector<std::string> trailer;
  if (!RelationPath.empty()) trailer.push_back("relation_path=" + fmt::format("{}", fmt::join(RelationPath, ",")));
  if (!RequestID.empty()) trailer.push_back("request_id=" + RequestID);
  if (trailer.empty()) return text;
  return fmt::format("{} ({})", text, fmt::join(trailer, " "));
}

bool IsRebacDenied(const APIError* e) {
  return e != nullptr && e->Status == 403 &&
         (e->Reason == "rebac_denied" || e->Reason == "insufficient_relation");
}

ondrik::Error toError(std::shared_ptr<const APIError> e) { return ondrik::Error(std::move(e)); }

bool isProblemContentType(std::string_view contentType) {
  if (contentType.empty()) return false;
  // Parameters such as "; charset=utf-8" are cut off; without a semicolon, find gives npos and the
  // whole value is kept.
  const std::string_view media = ondrik::trimSpace(contentType.substr(0, contentType.find(';')));
  // Letter case is ignored the way Unicode simple folding does it, which also
  // lets the long s (U+017F) stand for "s".
  constexpr std::string_view want = "application/problem+json";
  // `i` counts bytes of the media type and moves by the length of each decoded rune, apart from
  // the position in `want`, because the long s takes two bytes.
  std::size_t i = 0;
  for (const char w : want) {
    if (i >= media.size()) return false;
    std::size_t len;
    char32_t r = decodeRune(media, i, len);
    i += len;
    if (r < 0x80) r = static_cast<char32_t>(ascii::toLower(static_cast<char>(r)));
    if (r == 0x17F) r = 's';
    if (r != static_cast<char32_t>(w)) return false;
  }
  // Anything left over means a longer type, such as "application/problem+jsonx".
  return i == media.size();
}

std::shared_ptr<APIError> fallbackError(int status, std::string_view body, const TextMask* mask) {
  auto e = std::make_shared<APIError>();
  e->Status = status;
  e->Title = fmt::format("HTTP {}", status);
  e->Detail = body.empty() ? std::string("unexpected response") : std::string(cutMasked(body, detailMaxLen, mask));
  return e;
}

std::shared_ptr<APIError> DecodeProblem(int status, std::string_view contentType, std::string_view body,
                                        const std::optional<ondrik::Error>& readError, const TextMask* mask) {
  body = body.substr(0, kBodyLimit);
  std::string warning;
  if (readError) {
    // A read error with no bytes becomes the detail itself. With some bytes the partial body is
    // still decoded, and the error is kept only as the truncation warning.
    if (body.empty()) {
      auto e = std::make_shared<APIError>();
      e->Status = status;
      e->Title = fmt::format("HTTP {}", status);
      e->Detail = "read response body: " + readError->text();
      return e;
    }
    warning = "response body read interrupted: " + readError->text();
  }
  if (isProblemContentType(contentType)) {
    if (auto doc = detail::decodeProblemDocument(body)) {
      // Both fields are overwritten even when the document carried its own values, and an empty
      // warning clears one sent by the server.
      doc->Status = status;
      doc->TruncationWarning = warning;
      return doc;
    }
  }
  auto e = fallbackError(status, body, mask);
  e->TruncationWarning = warning;
  return e;
}

std::shared_ptr<APIError> DecodeRefusal(int status, std::string_view body) {
  auto e = detail::decodeRefusalMembers(body.substr(0, kBodyLimit));
  // An undecodable body leaves code and detail empty, so a caller that matches on the code finds
  // none.
  if (e == nullptr) e = std::make_shared<APIError>();
  e->Status = status;
  return e;
}

std::shared_ptr<APIError> DecodeProblem(const httpx::Response* resp) {
  // Status stays 0 here, which matches the "HTTP 0" title.
  if (resp == nullptr) {
    auto e = std::make_shared<APIError>();
    e->Title = "HTTP 0";
    e->Detail = "nil response";
    return e;
  }
  return DecodeProblem(resp->status, resp->header.get("Content-Type"), resp->body, resp->bodyError);
}

}  // namespace ondrik::output
