// Trimming of Unicode white space, as flag values, header values and the
// configuration's texts are compared.
#pragma once

#include <string_view>

namespace ondrik {

// Tab, line feed, vertical tab, form feed, carriage return, blank, U+0085,
// U+00A0 and the Unicode space separators.
bool isSpaceRune(char32_t r);

// `s` without white space at either end; invalid bytes are not white space.
std::string_view trimSpace(std::string_view s);

}  // namespace ondrik
