#pragma once

#include <string>
#include <string_view>

#include "config-document/config_document.h"
#include "config-document/config_result.h"
#include "config_line_source.h"
#include "config_syntax.h"

namespace config_document {

// The quoted value that openingText begins: openingText runs from the opening quote
// string to the end of its line, line end included. The value ends at the last
// occurrence of quote on the first line that holds it; nothing is trimmed or unescaped,
// and every line end in between is kept as the file has it. Lines after the opening one
// come from lines. Fails with "missing closing key quote from %q to %q" (the opening
// text, and the last line read or empty text) when the input ends first. The value is a
// view of the line when it closes there, else of text that keeper keeps.
ConfigResult<std::string_view> readQuotedValue(ConfigLineSource& lines, std::string_view openingText,
                                               std::string_view quote, ConfigDocument& keeper);

// The value continued from head, the trimmed value text without its final backslash:
// each following line is trimmed and appended, one final backslash removed per line,
// until a line ends without a backslash or a blank line (which is consumed) or the end
// of input ends the value. Always reads at least one more line. The value is text that
// keeper keeps.
ConfigResult<std::string_view> readContinuedValue(ConfigLineSource& lines, std::string_view head,
                                                  ConfigDocument& keeper);

}  // namespace config_document
