/*
 * Thin wrappers over nlohmann/json, in which malformed text reads as false instead of throwing.
 */
#include "tests/testkit/json_text.h"

#include <nlohmann/json.hpp>

namespace ondrik::testkit {

std::string jsonObject(const std::map<std::string, std::string>& members) { return nlohmann::json(members).dump(); }

bool isJson(std::string_view text) { return nlohmann::json::accept(text); }

bool sameJson(std::string_view a, std::string_view b) {
  // With exceptions off, a failed parse yields a discarded value, tested below.
  auto x = nlohmann::json::parse(a, nullptr, false);
  auto y = nlohmann::json::parse(b, nullptr, false);
  // Numbers compare by value: 1 equals 1.0.
  return !x.is_discarded() && !y.is_discarded() && x == y;
}

}  // namespace ondrik::testkit
