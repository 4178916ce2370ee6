// The one request builder behind every New<Op>Request: the generated
// builders pass their operation's data (method, path template, parameter
// table) and arguments; the steps and the wire texts live here.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/platform/codec/codec.h"
#include "internal/platform/core/errors.h"
#include "internal/platform/httpx/http.h"

namespace ondrik::client {

// An operation's HTTP method and path template ("/v1/domains/{id}").
struct Operation {
  std::string_view method;
  std::string_view path;
};

// Text forms of parameter values (OpenAPI "simple" and "form" styles, before
// escaping).
std::string paramText(const std::string& v);
std::string paramText(const codec::Uuid& v);
std::string paramText(const codec::Time& v);
std::string paramText(bool v);
std::string paramText(std::int64_t v);
std::string paramText(std::int32_t v);
std::string paramText(const codec::StringEnum& v);

// One path parameter's text form; built implicitly from the argument.
class PathValue {
 public:
  PathValue(const codec::Uuid& v) : text_(paramText(v)) {}
  PathValue(std::string_view v) : text_(v) {}
  PathValue(const std::string& v) : text_(v) {}
  PathValue(const char* v) : text_(v) {}
  PathValue(const codec::StringEnum& v) : text_(v.value) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  PathValue(I v) : text_(paramText(static_cast<std::int64_t>(v))) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

enum class ParamIn { Query, Header };

// One field of a parameter record bound to its query key or header name.
struct ParamDesc {
  std::string_view name;
  ParamIn in;
  // Appends the text forms of the field in `record`: none for an unset
  // optional field, one per element for a list.
  void (*texts)(const void* record, std::vector<std::string>& out);
};

namespace detail {

template <typename T>
void appendTexts(const T& v, std::vector<std::string>& out);
template <typename T>
void appendTexts(const std::optional<T>& v, std::vector<std::string>& out);
template <typename T>
void appendTexts(const std::vector<T>& v, std::vector<std::string>& out);

template <typename T>
void appendTexts(const T& v, std::vector<std::string>& out) {
  if constexpr (std::is_base_of_v<codec::StringEnum, T>) {
    out.push_back(v.value);
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    out.push_back(paramText(static_cast<std::int64_t>(v)));
  } else {
    out.push_back(paramText(v));
  }
}
template <typename T>
void appendTexts(const std::optional<T>& v, std::vector<std::string>& out) {
  if (v.has_value()) appendTexts(*v, out);
}
template <typename T>
void appendTexts(const std::vector<T>& v, std::vector<std::string>& out) {
  for (const auto& e : v) appendTexts(e, out);
}

template <auto Member>
void memberTexts(const void* record, std::vector<std::string>& out) {
  using R = typename codec::MemberOf<decltype(Member)>::Record;
  appendTexts(static_cast<const R*>(record)->*Member, out);
}

}  // namespace detail

template <auto Member>
constexpr ParamDesc queryParam(std::string_view key) {
  return ParamDesc{key, ParamIn::Query, &detail::memberTexts<Member>};
}

template <auto Member>
constexpr ParamDesc headerParam(std::string_view name) {
  return ParamDesc{name, ParamIn::Header, &detail::memberTexts<Member>};
}

// A parameter record with its table; an absent record sends no query and no
// header parameter.
struct ParamValues {
  const void* record = nullptr;
  std::span<const ParamDesc> descs;
};

template <typename P>
ParamValues bindParams(const P* params, std::span<const ParamDesc> descs) {
  return ParamValues{params, descs};
}

// A builder without body.
[[nodiscard]] Result<httpx::Request> buildRequest(std::string_view server, const Operation& op,
                                                  std::initializer_list<PathValue> path, ParamValues params);

// A raw-body builder: the body goes out as given, under "Content-Type"
// exactly as given (also when empty).
[[nodiscard]] Result<httpx::Request> buildRequestWithBody(std::string_view server, const Operation& op,
                                                          std::initializer_list<PathValue> path,
                                                          ParamValues params, std::string_view contentType,
                                                          std::string body);

// A typed builder: encodes the body as JSON first (so an unencodable body
// fails before any URL work), then calls its raw-body twin.
template <typename Body, typename Twin, typename... Args>
[[nodiscard]] Result<httpx::Request> withJsonBody(const Body& body, Twin twin, const Args&... args) {
  auto encoded = codec::encodeJson(body);
  if (!encoded.has_value()) return fail(std::move(encoded).error());
  return twin(args..., "application/json", std::move(encoded).value());
}

}  // namespace ondrik::client
