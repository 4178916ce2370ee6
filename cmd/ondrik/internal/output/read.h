// The record and value forms of the response-reading rule (the byte form and
// the rule itself are in problem.h).
#pragma once

#include <initializer_list>
#include <span>
#include <optional>
#include <string_view>

#include "cmd/ondrik/internal/output/problem.h"
#include "internal/platform/codec/codec.h"

namespace ondrik::output {

// Record form: no record for an accepted 204 or an empty body; otherwise the
// body decoded as one JSON value, a failure reading "<word>: parse response: <cause>".
template <typename T>
Result<std::optional<T>> readBody(std::string_view word, const httpx::Response& resp, std::span<const int> accepted) {
  int matched = 0;
  TRY_ASSIGN(body, detail::acceptedBody(word, resp, accepted, matched));
  if (matched == 204 || body.empty()) return std::optional<T>();
  std::optional<T> rec(std::in_place);
  if (auto r = codec::decodeJson(body, *rec); !r.has_value()) return fail(detail::parseError(word, r.error()));
  return rec;
}
template <typename T>
Result<std::optional<T>> readBody(std::string_view word, const httpx::Response& resp,
                                  std::initializer_list<int> accepted) {
  return readBody<T>(word, resp, std::span<const int>(accepted.begin(), accepted.size()));
}
template <typename T>
Result<std::optional<T>> readBody(std::string_view word, const httpx::Response& resp, int accepted) {
  return readBody<T>(word, resp, std::span<const int>(&accepted, 1));
}

// Value form: like the record form without the shortcut, so that an empty
// body is a parse failure.
template <typename T>
Result<T> readValue(std::string_view word, const httpx::Response& resp, std::span<const int> accepted) {
  int matched = 0;
  TRY_ASSIGN(body, detail::acceptedBody(word, resp, accepted, matched));
  T v{};
  if (auto r = codec::decodeJson(body, v); !r.has_value()) return fail(detail::parseError(word, r.error()));
  return v;
}
template <typename T>
Result<T> readValue(std::string_view word, const httpx::Response& resp, std::initializer_list<int> accepted) {
  return readValue<T>(word, resp, std::span<const int>(accepted.begin(), accepted.size()));
}
template <typename T>
Result<T> readValue(std::string_view word, const httpx::Response& resp, int accepted) {
  return readValue<T>(word, resp, std::span<const int>(&accepted, 1));
}

}  // namespace ondrik::output
