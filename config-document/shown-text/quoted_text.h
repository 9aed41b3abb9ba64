#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace config_document {

// The text between double quotes, escaped so that every byte can be read back: a double
// quote and a backslash get a backslash before them; bell, backspace, form feed, line
// feed, carriage return, tab and vertical tab become \a \b \f \n \r \t \v; other ASCII
// control characters and bytes that are not valid UTF-8 become \x and two lower-case hex
// digits; other characters that are not printable become \u and four, or \U and eight,
// lower-case hex digits. Printable characters (general category L, M, N, P or S, and the
// ASCII space) stand unchanged.
std::string quoteText(std::string_view text);

// Whether the code point is printable in the sense above.
bool isPrintableCodePoint(char32_t codePoint);

// The length of the valid UTF-8 character at the start of text (not empty), or 0 where
// none begins there: overlong forms, surrogates, code points above U+10FFFF and a
// character cut short by the end of text are invalid.
std::size_t utf8CharacterLength(std::string_view text);

}  // namespace config_document
