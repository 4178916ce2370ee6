// The codec's words, for the tests of whatever reads through it. They are
// asked of the codec, whose own tests assert them, so that a test elsewhere
// states only its own words around them (as frame_words.h does for the
// parsers): a changed codec text fails the codec's tests, not every family's.
#pragma once

#include <string>
#include <string_view>

#include "internal/platform/codec/codec.h"
#include "internal/platform/codec/json_reader.h"

namespace ondrik::testkit {

// What the JSON reader says of `text` as one JSON value: for "" or "{"
// "unexpected end of JSON input", for "{} {}" "invalid character '{' after
// top-level value".
inline std::string jsonFault(std::string_view text) {
  auto checked = codec::validateJson(text);
  return checked.has_value() ? "(\"" + std::string(text) + "\" is valid JSON)" : checked.error().text();
}

// What the decoder says of `text` read as a T: a syntax fault as jsonFault
// gives it, else the first value of the wrong kind, at the top ("json:
// cannot unmarshal array into value of type map[string]interface {}" for
// "[1]" as a codec::JsonObject) or in a field ("json: cannot unmarshal
// number into field Whoami.subject of type string").
template <class T>
std::string decodeFault(std::string_view text) {
  T v{};
  auto decoded = codec::decodeJson(text, v);
  return decoded.has_value() ? "(\"" + std::string(text) + "\" decodes)" : decoded.error().text();
}

// The same for a JSON object, as the inputs that must hold one read it.
inline std::string notAnObject(std::string_view text) { return decodeFault<codec::JsonObject>(text); }

}  // namespace ondrik::testkit
