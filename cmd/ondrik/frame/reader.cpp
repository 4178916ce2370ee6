#include "cmd/ondrik/frame/reader.h"

#include "internal/platform/core/strfmt.h"

namespace ondrik::commands {

Result<std::string> BodyReader::bytes(std::string_view path, const httpx::Response& resp, Statuses accepted) const {
  auto body = output::readBytes(path, resp, accepted.list());
  if (!body.has_value()) return fail(withheld(body.error(), resp));
  return body;
}

Result<void> BodyReader::discard(std::string_view path, const httpx::Response& resp, Statuses accepted) const {
  auto body = output::readBytes(word(reading_.readError, path), resp, accepted.list());
  if (!body.has_value()) return fail(withheld(body.error(), resp));
  return ok();
}

Error BodyReader::parseError(std::string_view path, const Error& cause) const {
  return wrap(cause, fmt::format("{}: parse {}", word(reading_.parseError, path), reading_.holds));
}

Error BodyReader::withheld(Error err, const httpx::Response& resp) const {
  if (reading_.body == BodyQuote::Quoted) return err;
  return detail::withholdQuotedBody(std::move(err), resp);
}

Error detail::withholdQuotedBody(Error err, const httpx::Response& resp) {
  const auto* problem = as<output::APIError>(err);
  const std::string_view excerpt = std::string_view(resp.body).substr(0, output::detailMaxLen);
  // Only the fallback problem quotes the body; a problem document's own
  // detail is the server's text.
  if (problem == nullptr || excerpt.empty() || problem->Detail != excerpt) return err;
  auto withheld = std::make_shared<output::APIError>(*problem);
  withheld->Detail = "response body withheld (it may carry a secret)";
  return output::toError(std::move(withheld));
}

}  // namespace ondrik::commands
