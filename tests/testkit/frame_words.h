// The lines the frame prints around a family's fault, for the family's tests.
// The frame's wrapping words are written here once; the parsers' own words
// are asked of the parsers, whose tests (and the frame's) assert them, so a
// family's test states only where the family puts the fault: which flag or
// argument, which verb.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/codec/values.h"

namespace ondrik::testkit {

// What the UUID parser says of `value`.
inline std::string uuidFault(std::string_view value) {
  auto id = codec::Uuid::parse(value);
  return id.has_value() ? "(\"" + std::string(value) + "\" is a valid UUID)" : id.error().text();
}

// What the time parser says of `value`.
inline std::string timeFault(std::string_view value) {
  auto at = codec::Time::parse(value);
  return at.has_value() ? "(\"" + std::string(value) + "\" is a valid time)" : at.error().text();
}

// A UUID refused under a flag or an argument's name ("--domain", "id",
// "policy-id"): "ondrik: --domain: <the parser's words>\n".
inline std::string badUuidLine(std::string_view where, std::string_view value) {
  return "ondrik: " + std::string(where) + ": " + uuidFault(value) + "\n";
}

// A UUID flag refused as invalid input under the verb's path:
// "ondrik: secret list: --project must be a valid UUID: <the parser's words>\n".
inline std::string notUuidLine(std::string_view path, std::string_view flag, std::string_view value) {
  return "ondrik: " + std::string(path) + ": " + std::string(flag) + " must be a valid UUID: " + uuidFault(value) +
         "\n";
}

// A time flag refused as invalid input under the verb's path: "ondrik: logs
// query: --from must be an RFC3339 timestamp: <the parser's words>\n".
inline std::string notTimeLine(std::string_view path, std::string_view flag, std::string_view value) {
  return "ondrik: " + std::string(path) + ": " + std::string(flag) + " must be an RFC3339 timestamp: " +
         timeFault(value) + "\n";
}

// An answer the reader could not decode: "<who>: parse response: <cause>".
inline std::string parseResponse(std::string_view who, std::string_view cause) {
  return std::string(who) + ": parse response: " + std::string(cause);
}

// The same as the program prints it.
inline std::string parseResponseLine(std::string_view who, std::string_view cause) {
  return "ondrik: " + parseResponse(who, cause) + "\n";
}

}  // namespace ondrik::testkit
