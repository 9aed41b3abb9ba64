#pragma once

#include <string>
#include <string_view>

namespace config_document {

// Text of a configuration file as it may be shown on a terminal: every control character
// but the tab (U+0000 to U+001F, U+007F to U+009F) and every byte that is not valid UTF-8
// is written as an escape (\n, \r, \x1b, \u009b ...), so that nothing in a name or a
// value can move the cursor, erase a line or forge one; all else stands byte for byte.
std::string escapeControlCharacters(std::string_view text);

}  // namespace config_document
