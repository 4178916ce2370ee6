// JSON texts for tests, written and read by a library of its own
// (nlohmann/json), not the program's codec, and compiled once here rather
// than in every test file that needs one.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ondrik::testkit {

// An object of text members, keys in byte order: {"code":"x","title":"y"}.
std::string jsonObject(const std::map<std::string, std::string>& members);
// Whether `text` is one well-formed JSON document.
bool isJson(std::string_view text);
// Whether two texts are the same JSON document (an object's members in any
// order); false when either is not JSON.
bool sameJson(std::string_view a, std::string_view b);

}  // namespace ondrik::testkit
