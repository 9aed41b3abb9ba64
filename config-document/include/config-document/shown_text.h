#pragma once

#include <string>
#include <string_view>

namespace config_document {

// Text of a configuration file as it may be shown on a terminal: every control character
// but the tab (U+0000 to U+001F, U+007F to U+009F), every bidirectional formatting
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and every byte
// that is not valid UTF-8 is written as an escape (\n, \r, \x1b, \u009b, \u202e ...), so
// that nothing in a name or a value can move the cursor, erase a line, forge one or
// reorder what is shown; all else stands byte for byte.
std::string escapeControlCharacters(std::string_view text);

}  // namespace config_document
