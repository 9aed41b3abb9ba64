#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "byte_set.h"

namespace config_document {

// The bytes and strings that the syntax gives a meaning, shared by the loader, the line
// scanner and the written form. Each source file has its own copy of them (constexpr, not
// inline): a view of a string literal shared between files may point at another file's
// copy of the literal than the one that the compiler folds into this file's code, and a
// loop from the one copy to the end of the other never ends (which a sanitizer's build
// met).

// Whether byte is one of members: for a few members, comparisons that the compiler
// unrolls, where std::string_view::find would call memchr.
constexpr bool isOneOf(std::string_view members, char byte) {
  for (const char member : members) {
    if (member == byte) return true;
  }
  return false;
}

// "=" or ":" ends a property name.
constexpr std::string_view keyValueDelimiterBytes = "=:";
constexpr ByteSet keyValueDelimiters(keyValueDelimiterBytes);

// "#" or ";" begins a comment line, and an inline comment after a plain value.
constexpr std::string_view commentStartBytes = "#;";
constexpr ByteSet commentStarts(commentStartBytes);

// "[" begins a section header line; the name ends at the line's last "]", and whatever
// follows that is ignored.
inline constexpr char sectionHeaderStart = '[';
inline constexpr char sectionHeaderEnd = ']';

// A line is a comment line where its first byte after leading white space is one of
// commentStartBytes.
constexpr bool isCommentStart(char byte) { return isOneOf(commentStartBytes, byte); }

// A final backslash continues a plain value on the next line.
inline constexpr char lineContinuation = '\\';

// The strings that open a quoted value, and close it on the same or a later line.
constexpr std::string_view tripleQuote = "\"\"\"";
constexpr std::string_view backQuote = "`";
// The quote that a name may be enclosed in besides those two.
constexpr std::string_view doubleQuote = "\"";

// Whether a value's text (from its first byte after the delimiter's white space, line
// end included) opens a value in triple quotes: three double quotes and at least one
// byte after them, if only the line feed.
constexpr bool opensTripleQuotedValue(std::string_view text) {
  return text.size() > tripleQuote.size() && text.starts_with(tripleQuote);
}

// The quote string that a value's text (as for opensTripleQuotedValue) opens, or empty
// text for a plain value.
constexpr std::string_view openingValueQuote(std::string_view text) {
  if (opensTripleQuotedValue(text)) return tripleQuote;
  if (text.starts_with(backQuote)) return backQuote;
  return {};
}

// Whether a property line (from its first byte after leading white space, line end
// included) names its property in triple quotes: three double quotes in a line of at
// least seven bytes. A shorter line that begins with them names it in one double quote.
constexpr bool opensTripleQuotedName(std::string_view line) {
  constexpr std::size_t shortestLine = 7;
  return line.size() >= shortestLine && line.starts_with(tripleQuote);
}

// Whether a property line whose first byte after white space is byte quotes its name.
constexpr bool opensQuotedName(char byte) { return byte == doubleQuote.front() || byte == backQuote.front(); }

// The quote that a property line (as for opensTripleQuotedName, not empty) opens its name
// with: its first byte chooses triple quotes, a double quote or a back quote; empty text
// for a name that is not quoted.
constexpr std::string_view openingNameQuote(std::string_view line) {
  if (!opensQuotedName(line.front())) return {};
  if (opensTripleQuotedName(line)) return tripleQuote;
  return line.front() == doubleQuote.front() ? doubleQuote : backQuote;
}

// A plain value enclosed in one pair of single or double quotes, found nowhere else in
// it, loses them.
constexpr std::string_view surroundingQuoteBytes = "'\"";
constexpr bool isSurroundingQuote(char byte) { return isOneOf(surroundingQuoteBytes, byte); }

// A "-" property takes the name "#" and its number in the section, from 1.
constexpr std::string_view numberedPropertyName = "-";
inline constexpr char numberedNameStart = '#';

// Whether name is "#k", with k the number of a "-" property from 1 to count: a name that
// a section's count "-" properties took.
constexpr bool isNumberedName(std::string_view name, long long count) {
  constexpr std::size_t longestNumber = 18;  // digits, below the largest long long
  if (name.size() < 2 || name.size() > longestNumber + 1 || name[0] != numberedNameStart || name[1] == '0') {
    return false;
  }
  long long number = 0;
  for (const char digit : name.substr(1)) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  return number <= count;
}

// The byte-order mark that the written form puts first when it needs one.
constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The length of the byte-order mark (UTF-8, or UTF-16 in either byte order) that text
// begins with, or 0. The loader skips one at the very start of a file.
inline std::size_t byteOrderMarkLength(std::string_view text) {
  if (text.starts_with(utf8ByteOrderMark)) return utf8ByteOrderMark.size();
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return 2;
  return 0;
}

// ASCII white space: the tab, the line feed, the vertical tab, the form feed, the carriage
// return (0x09 to 0x0D) and the space.
inline constexpr bool isAsciiWhiteSpace(unsigned char byte) { return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20; }

// The classes of bytes that the line scanner tells apart, one bit each; the scanner's
// tables and comparisons are made from this table alone.
enum ScannedClass : std::uint8_t {
  lineFeedClass = 1U,
  delimiterClass = 2U,   // keyValueDelimiterBytes
  whiteSpaceClass = 4U,  // ASCII white space but the line feed: 0x09, 0x0B to 0x0D, the space
  specialClass = 8U,     // what a plain line cannot hold: comment starts, quotes, the backslash
};

inline constexpr std::array<std::uint8_t, 256> scannedClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  const auto set = [&classes](char byte, ScannedClass byteClass) {
    classes[static_cast<unsigned char>(byte)] = byteClass;
  };
  set('\n', lineFeedClass);
  for (unsigned byte = 0; byte < 0x80; ++byte) {
    if (byte != '\n' && isAsciiWhiteSpace(static_cast<unsigned char>(byte)))
      set(static_cast<char>(byte), whiteSpaceClass);
  }
  for (const char byte : keyValueDelimiterBytes) set(byte, delimiterClass);
  for (const char byte : commentStartBytes) set(byte, specialClass);
  for (const char byte : surroundingQuoteBytes) set(byte, specialClass);
  set(tripleQuote.front(), specialClass);
  set(backQuote.front(), specialClass);
  set(lineContinuation, specialClass);
  return classes;
}();

}  // namespace config_document
