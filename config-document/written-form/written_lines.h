#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config_syntax.h"

namespace config_document {

// How the written form quotes names and values (ConfigTextWriter writes the lines).

// Whether the line "name=..." gives back exactly this name.
bool isPlainName(std::string_view name);

// Whether the line "...=value" gives back exactly this value.
bool isPlainValue(std::string_view value);

bool hasWhiteSpaceAtEitherEnd(std::string_view text);

// Whether quote closes a quoted value holding text: the value is closed on the first
// line that holds the quote, so no line of text but the last may hold it.
bool closesQuotedValue(std::string_view text, std::string_view quote);

// The quote string for a name outside the plain form, or empty text when none fits.
// Quoted names are closed at the first occurrence of their quote and trimmed.
std::string_view nameQuote(std::string_view name);

// How a name or value is written: plain, or between which quote strings.
enum class Quoting : std::uint8_t { plain, doubleQuotes, backQuotes, tripleQuotes, tripleQuotesAfterSpace };

std::string_view openingQuote(Quoting quoting);
std::string_view closingQuote(Quoting quoting);
Quoting nameQuoting(std::string_view name);
Quoting valueQuoting(std::string_view value);

}  // namespace config_document
