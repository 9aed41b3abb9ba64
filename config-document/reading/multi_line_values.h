#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config-document/config_result.h"
#include "config_line_source.h"
#include "config_syntax.h"

namespace config_document {

// The quoted value that openingText begins, when it closes on this line: openingText runs
// from the opening quote string to the end of its line, line end included, and the value
// ends at the last occurrence of quote after the opening one. nullopt when the line holds
// no closing quote.
std::optional<std::string_view> quotedValueOnItsLine(std::string_view openingText, std::string_view quote);

// The quoted value that openingText begins and that quotedValueOnItsLine does not close:
// value becomes the rest of the opening line and every further line from lines up to the
// last occurrence of quote on the first line that holds it. Nothing is trimmed or
// unescaped, and every line end in between is kept as the file has it. Fails with
// "missing closing key quote from %q to %q" (the opening text, and the last line read or
// empty text) when the input ends first. openingText need not stay valid while lines are
// read.
ConfigResult<void> readQuotedValue(ConfigLineSource& lines, std::string_view openingText, std::string_view quote,
                                   std::string& value);

// The value continued from head, the trimmed value text without its final backslash:
// value becomes head and each following line, trimmed and appended, one final backslash
// removed per line, until a line ends without a backslash or a blank line (which is
// consumed) or the end of input ends the value. Always reads at least one more line.
ConfigResult<void> readContinuedValue(ConfigLineSource& lines, std::string_view head, std::string& value);

}  // namespace config_document
