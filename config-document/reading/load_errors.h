#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

// The load failures that the reader and the document both raise, each text in one place.

inline ConfigError emptyKeyNameError() { return ConfigError("error creating new key: empty key name"); }

inline ConfigError emptySectionNameError() { return ConfigError("empty section name"); }

// A line that a load message quotes stands whole up to this many bytes, its line end left
// out; a longer one is cut, so that a report stays small whatever the file holds.
inline constexpr std::size_t longestLineInMessage = 4096;

// The first bytes of a line that its form in a message needs at most: those shown, and
// the rest of a UTF-8 character that may begin among them.
inline constexpr std::size_t lineBytesForMessage = longestLineInMessage + 3;

// The form of a line in a load message. The line is size bytes long, its line end ("\n",
// "\r\n" or none at the end of a file) included; start holds its first bytes (all of
// them, or at least lineBytesForMessage), and end its last ones (all of them, or at least
// two). Up to longestLineInMessage bytes before its line end, the line stands as it is;
// a longer one is cut after its first longestLineInMessage bytes, or before a valid UTF-8
// character that would go past them (each byte that begins none counts as one), and the
// cut text is followed by "…[cut: N bytes in all]", N being the size without the line
// end, and then by the line end.
std::string lineInMessage(std::string_view start, std::size_t size, std::string_view end);

// The same for a line held whole.
inline std::string lineInMessage(std::string_view line) { return lineInMessage(line, line.size(), line); }

// The load failures whose message quotes the line they stand on.
enum class LineFault {
  delimiterNotFound,  // a property line without "=" or ":" (after its quoted name)
  emptyKeyName,       // a property line that begins with "=" or ":"
  unclosedKeyQuote,   // a quoted property name not closed on its line
  unclosedSection,    // a section header without "]"
};

// The failure, shownLine being the line's form from lineInMessage.
ConfigError lineFaultError(LineFault fault, const std::string& shownLine);

}  // namespace config_document
