// Message helpers for the forms the tool's texts use: a text quoted with
// backslash escapes, and the shortest decimal form of a floating-point number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ondrik {

// How much of a server's text (a body that is no problem document, a header
// value) an error line quotes; the rest is dropped.
inline constexpr std::size_t kQuotedServerTextMax = 256;

// The text in double quotes with backslash escapes: \" \\ \a \b \f \n \r \t
// \v, \xHH for other control bytes and invalid UTF-8, \uHHHH / \UHHHHHHHH for
// characters that are not printable.
std::string quote(std::string_view s);

// Remote text made safe for a terminal: C0 controls, DEL and C1 controls
// written as quote() writes them (\n, \r, \t, \x1b, \u0085), without the
// quotes; everything else unchanged.
std::string escapeControls(std::string_view s);
// Whether escapeControls would change `s`.
bool hasControls(std::string_view s);
// Whether every byte of `s` is printable ASCII (0x20..0x7E): such a text
// has no control character and is as wide as it is long.
bool isPrintableAscii(std::string_view s);

// A character as a quoted rune literal ('x').
std::string quoteRune(char32_t r);

// Shortest decimal form of `v` that reads back as the same value at the given
// precision (64 or 32 bits), switching to exponent form ("1e+06", "1e-05")
// when the exponent is below -4 or at least 6; "NaN", "+Inf", "-Inf".
std::string formatG(double v, int bits = 64);

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets `len`
// (1 for an invalid byte, with the result U+FFFD).
char32_t decodeRune(std::string_view s, size_t i, size_t& len);
// Appends the UTF-8 encoding of `r`.
void appendRune(std::string& out, char32_t r);

// True for characters that print as themselves (letters, marks, numbers,
// punctuation, symbols and the ASCII blank).
bool isPrintable(char32_t r);

}  // namespace ondrik
