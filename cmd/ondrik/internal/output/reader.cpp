#include "cmd/ondrik/internal/output/reader.h"

#include <algorithm>

#include <fmt/format.h>

namespace ondrik::output {

bool Statuses::accepts(int status) const {
  if (anySuccess_) return status >= 200 && status <= 299;
  const std::span<const int> list = listed();
  return std::find(list.begin(), list.end(), status) != list.end();
}

namespace {

// "HTTP <status>: <body>", the body (masked by `mask`) cut at detailMaxLen
// bytes (even inside a character) and then marked.
Error statusText(int status, std::string_view body, const TextMask* mask) {
  std::string shown(cutMasked(body, detailMaxLen, mask));
  if (body.size() > detailMaxLen) shown += "\u2026";
  return errorf("HTTP {}: {}", status, shown);
}

// What the answer of a status the reader does not accept becomes, from its
// body as the run's mask shows it.
Error unaccepted(const httpx::Response& resp, std::string_view body, OtherStatus other, const TextMask* mask) {
  const std::string shown = masked(body, mask);
  switch (other) {
    case OtherStatus::Refusal:
      return toError(DecodeRefusal(resp.status, shown));
    case OtherStatus::StatusText:
      return statusText(resp.status, shown, mask);
    case OtherStatus::Problem:
      break;
  }
  return toError(DecodeProblem(resp.status, resp.header.get("Content-Type"), shown, std::nullopt, mask));
}

}  // namespace

namespace detail {

Result<void> checkBodyRead(std::string_view word, const httpx::Response& resp) {
  if (!resp.bodyError) return ok();
  return fail(wrap(*resp.bodyError, word.empty() ? std::string("read body") : fmt::format("{}: read body", word)));
}

// The transport has read the body into memory and kept what ended it early.
Result<std::string_view> acceptedBody(std::string_view word, const httpx::Response& resp, const Statuses& accepted,
                                      const Reading& reading, int& matched, const TextMask* mask,
                                      codec::SecretFinder answer) {
  TRY(checkBodyRead(word, resp));
  const std::string_view body = std::string_view(resp.body).substr(0, reading.limit);
  if (!accepted.accepts(resp.status)) {
    // A refusal may repeat what the record would have carried; an accepted
    // body's secrets are recorded as it is decoded (decodeJson).
    if (const codec::SecretSink* sink = secretsOf(mask); sink != nullptr) codec::tellSecrets(body, answer, *sink);
    return fail(unaccepted(resp, body, reading.otherStatus, mask));
  }
  matched = resp.status;
  return body;
}

Error withholdQuotedBody(Error err, const httpx::Response& resp, const TextMask* mask) {
  const auto* problem = as<APIError>(err);
  if (problem == nullptr || resp.body.empty()) return err;
  const std::string shown = masked(std::string_view(resp.body).substr(0, kBodyLimit), mask);
  // Only the fallback problem quotes the body; a problem document's own
  // detail is the server's text.
  if (shown.empty() || problem->Detail != cutMasked(shown, detailMaxLen, mask)) return err;
  auto withheld = std::make_shared<APIError>(*problem);
  withheld->Detail = "response body withheld (it may carry a secret)";
  return toError(std::move(withheld));
}

}  // namespace detail

Result<std::string> BodyReader::bytes(std::string_view path, const httpx::Response& resp, const Statuses& accepted,
                                      const TextMask* mask) const {
  int matched = 0;
  auto body = detail::acceptedBody(path, resp, accepted, reading_, matched, mask);
  if (!body.has_value()) return fail(withheld(body.error(), resp, mask));
  return std::string(*body);
}

Result<void> BodyReader::discard(std::string_view path, const httpx::Response& resp, const Statuses& accepted,
                                 const TextMask* mask) const {
  int matched = 0;
  auto body = detail::acceptedBody(word(reading_.readError, path), resp, accepted, reading_, matched, mask);
  if (!body.has_value()) return fail(withheld(body.error(), resp, mask));
  return ok();
}

Error BodyReader::parseError(std::string_view path, const Error& cause) const {
  return wrap(cause, fmt::format("{}: parse {}", word(reading_.parseError, path), reading_.holds));
}

Error BodyReader::withheld(Error err, const httpx::Response& resp, const TextMask* mask) const {
  if (reading_.body == BodyQuote::Quoted) return err;
  return detail::withholdQuotedBody(std::move(err), resp, mask);
}

}  // namespace ondrik::output
