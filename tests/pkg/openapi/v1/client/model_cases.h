// Helpers of the data-model tests: each turns a record or a received body
// into the text a table row compares, with a failure as "error: <text>", so
// that encoding, decoding and failures sit in one column.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pkg/openapi/v1/client/client.h"

namespace ondrik::client::testing {

inline std::string orError(const Result<std::string>& r) {
  return r.has_value() ? *r : "error: " + r.error().text();
}

template <class T>
std::string json(const T& v) {
  return orError(codec::encodeJson(v));
}

template <class T>
std::string yaml(const T& v) {
  return orError(codec::encodeYaml(v));
}

// A received body decoded into T and written again as a request body would
// be: the canonical form of what was read.
template <class T>
std::string reencode(std::string_view body) {
  T v{};
  if (auto r = codec::decodeJson(body, v); !r.has_value()) return "error: " + r.error().text();
  return json(v);
}

template <class T>
std::string reencodeYaml(std::string_view body) {
  T v{};
  if (auto r = codec::decodeJson(body, v); !r.has_value()) return "error: " + r.error().text();
  return yaml(v);
}

// One row: a name and the text that the case yields, against the text it
// must yield.
struct Case {
  std::string name;
  std::function<std::string()> got;
  std::string want;
};

// One decoding row: a body read as some record and written back.
struct Decoded {
  std::string name;
  std::string (*reencode)(std::string_view);
  std::string body;
  std::string want;
};

inline void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got(), c.want) << c.name;
}

inline void expectDecoded(const std::vector<Decoded>& rows) {
  for (const Decoded& d : rows) EXPECT_EQ(d.reencode(d.body), d.want) << d.name;
}

// Whether a row's text is a failure.
inline bool fails(const std::string& got) { return got.rfind("error: ", 0) == 0; }

inline codec::Uuid uuidOf(std::string_view s) { return codec::Uuid::parse(s).value(); }
inline codec::Time timeOf(std::string_view s) { return codec::Time::parse(s).value(); }

}  // namespace ondrik::client::testing
