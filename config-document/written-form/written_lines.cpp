#include "written_lines.h"

#include <array>

#include "byte_set.h"
#include "config_syntax.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace config_document {

namespace {

constexpr std::array notInPlainNameBytes{keyValueDelimiterBytes[0], keyValueDelimiterBytes[1], '\n'};
constexpr ByteSet notInPlainName({notInPlainNameBytes.data(), notInPlainNameBytes.size()});
constexpr std::array notInPlainValueBytes{'\n', commentStartBytes[0], commentStartBytes[1]};
constexpr ByteSet notInPlainValue({notInPlainValueBytes.data(), notInPlainValueBytes.size()});
static_assert(keyValueDelimiterBytes.size() == 2 && commentStartBytes.size() == 2);

// Whether a line whose first byte is byte is read as something else than a plain name:
// a comment, a section header or a quoted name.
constexpr bool opensOtherThanPlainName(char byte) {
  return isCommentStart(byte) || byte == sectionHeaderStart || byte == doubleQuote.front() || byte == backQuote.front();
}

}  // namespace

bool hasWhiteSpaceAtEitherEnd(std::string_view text) {
  return whiteSpaceLengthAt(text) > 0 || whiteSpaceLengthBefore(text) > 0;
}

bool isPlainName(std::string_view name) {
  return !name.empty() && name != numberedPropertyName && !opensOtherThanPlainName(name.front()) &&
         notInPlainName.findIn(name) == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(name);
}

// A value too long to hold is judged on a stand-in text (long_values.h) that keeps its
// first and last standInEdge bytes and whether each surrounding quote stands between
// them: what decides here may look no further into a value than that.
bool isPlainValue(std::string_view value) {
  return notInPlainValue.findIn(value) == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(value) &&
         !value.ends_with(lineContinuation) && !value.starts_with(tripleQuote) && !value.starts_with(backQuote) &&
         withoutSurroundingQuotes(value).size() == value.size();
}

bool closesQuotedValue(std::string_view text, std::string_view quote) {
  const std::size_t lastLineStart = text.rfind('\n');
  return lastLineStart == std::string_view::npos || text.substr(0, lastLineStart).find(quote) == std::string_view::npos;
}

std::string_view nameQuote(std::string_view name) {
  if (name.find(doubleQuote) == std::string_view::npos) return doubleQuote;
  if (name.find('`') == std::string_view::npos) return backQuote;
  if (name.find(tripleQuote) == std::string_view::npos) return tripleQuote;
  return {};
}

std::string_view openingQuote(Quoting quoting) {
  switch (quoting) {
    case Quoting::plain: return {};
    case Quoting::doubleQuotes: return doubleQuote;
    case Quoting::backQuotes: return backQuote;
    case Quoting::tripleQuotes:
    case Quoting::tripleQuotesAfterSpace: return tripleQuote;
  }
  return {};
}

std::string_view closingQuote(Quoting quoting) {
  // A name that ends with a double quote would run into closing triple quotes.
  constexpr std::string_view spacedTripleQuote = " \"\"\"";
  static_assert(spacedTripleQuote.substr(1) == tripleQuote);
  return quoting == Quoting::tripleQuotesAfterSpace ? spacedTripleQuote : openingQuote(quoting);
}

Quoting nameQuoting(std::string_view name) {
  if (isPlainName(name)) return Quoting::plain;
  const std::string_view quote = nameQuote(name);
  if (quote == doubleQuote) return Quoting::doubleQuotes;
  if (quote == backQuote) return Quoting::backQuotes;
  return name.ends_with(doubleQuote) ? Quoting::tripleQuotesAfterSpace : Quoting::tripleQuotes;
}

Quoting valueQuoting(std::string_view value) {
  if (isPlainValue(value)) return Quoting::plain;
  return closesQuotedValue(value, tripleQuote) ? Quoting::tripleQuotes : Quoting::backQuotes;
}

}  // namespace config_document
