#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config_syntax.h"

namespace config_document {

// The lines of the written form, shared by the written form of a whole document and by
// the pass that writes a file while it reads it.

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

// Whether the file must begin with a byte-order mark when its first property is named
// firstName: the next load skips such bytes at the start of the file, and a mark before
// them keeps them part of the name.
inline bool needsByteOrderMarkBefore(std::string_view firstName) {
  return isPlainName(firstName) && byteOrderMarkLength(firstName) > 0;
}

// Appends the property line "name=value\n", name and value quoted as given, to out,
// anything with append(std::string_view), and append(const Value&) for a value that is
// not a text in memory.
template <typename Output, typename Value>
void appendPropertyLine(Output& out, std::string_view name, const Value& value, Quoting nameQuoting,
                        Quoting valueQuoting) {
  out.append(openingQuote(nameQuoting));
  out.append(name);
  out.append(closingQuote(nameQuoting));
  out.append("=");
  out.append(openingQuote(valueQuoting));
  out.append(value);
  out.append(closingQuote(valueQuoting));
  out.append("\n");
}

// The same, with the quoting that name and value need.
template <typename Output>
void appendPropertyLine(Output& out, std::string_view name, std::string_view value) {
  appendPropertyLine(out, name, value, nameQuoting(name), valueQuoting(value));
}

// Appends the header "[name]\n" of a section other than the default one, to out, which
// also has append(first, rest...) for several pieces in a row.
template <typename Output>
void appendSectionHeader(Output& out, std::string_view name) {
  constexpr char open[] = {sectionHeaderStart};
  constexpr char close[] = {sectionHeaderEnd, '\n'};
  out.append(std::string_view(open, sizeof open), name, std::string_view(close, sizeof close));
}

}  // namespace config_document
