#pragma once

#include <cstddef>
#include <string_view>

#include "config_syntax.h"
#include "load_errors.h"
#include "white_space.h"

namespace config_document {

// What a line of the syntax is, up to the text of a property's value (whose reading
// plainValueEnd and unquotedPlainValue decide): decided once, by lineMeaning, for every
// way a line is read. Positions are from the line's first byte. Only the fields of its
// kind are set (filling the others would cost the scanner stores on every line).
struct LineMeaning {
  enum class Kind {
    unknown,     // the view of the line cannot tell: the line is read the general way
    blank,       // white space alone
    comment,     // its first byte after white space begins a comment
    header,      // "[name]": the name up to the last "]", at [nameBegin, nameEnd)
    quotedName,  // a property whose name is quoted, from first (its opening quote) on
    property,    // a property whose name, at [nameBegin, nameEnd), stands unquoted
                 // before the first delimiter; its value's text begins at valueText
    fault,       // a line that fails to load
  };
  Kind kind;
  LineFault fault;        // of a fault
  std::size_t first;      // but for a blank line: the first byte after white space, where
                          // a quoted name and a fault's quote begin
  std::size_t nameBegin;  // of a header or a property
  std::size_t nameEnd;
  std::size_t valueText;  // of a property
  bool numbered;          // of a property: its name is "-"
};

// What line (a view: TextLine, or the masks of a line that the scanner classified) means.
// The view gives firstSolid(), the first byte that is not white space (Line::none where
// there is none); at(position); headerEnd(first), the last "]" of a header line that
// begins at first (Line::none where there is none); mayBeNameQuote(first), false where
// the caller refuses a line whose first byte is special anyway; delimiterFrom(first), the
// first delimiter (or Line::none); solidEnd(begin, end), the end of that text without the
// white space at its end. Where the view cannot tell where a header's name ends, it gives
// unknown (the masks do not tell where a "]" stands). The masks know ASCII white space
// alone: their caller refuses a line with any other byte that may be white space (every
// such byte is special).
// Inlined: the line scanner runs it for every line.
template <typename Line>
[[gnu::always_inline]] inline LineMeaning lineMeaning(const Line& line) {
  LineMeaning meaning;  // the fields of its kind are set below
  const std::size_t first = line.firstSolid();
  if (first == Line::none) {
    meaning.kind = LineMeaning::Kind::blank;
    return meaning;
  }
  meaning.first = first;
  const char lead = line.at(first);
  if (isCommentStart(lead)) {
    meaning.kind = LineMeaning::Kind::comment;
    return meaning;
  }
  if (lead == sectionHeaderStart) {
    const std::size_t close = line.headerEnd(first);
    if (close == Line::unknown) {
      meaning.kind = LineMeaning::Kind::unknown;
    } else if (close == Line::none) {
      meaning.kind = LineMeaning::Kind::fault;
      meaning.fault = LineFault::unclosedSection;
    } else {
      meaning.kind = LineMeaning::Kind::header;
      meaning.nameBegin = first + 1;
      meaning.nameEnd = close;
    }
    return meaning;
  }
  if (line.mayBeNameQuote(first) && opensQuotedName(lead)) {
    meaning.kind = LineMeaning::Kind::quotedName;
    return meaning;
  }
  const std::size_t delimiter = line.delimiterFrom(first);
  if (delimiter == Line::none || delimiter == first) {
    meaning.kind = LineMeaning::Kind::fault;
    meaning.fault = delimiter == first ? LineFault::emptyKeyName : LineFault::delimiterNotFound;
    return meaning;
  }
  meaning.nameBegin = first;
  meaning.nameEnd = line.solidEnd(first, delimiter);
  meaning.kind = LineMeaning::Kind::property;
  meaning.numbered = meaning.nameEnd - first == numberedPropertyName.size() && lead == numberedPropertyName.front();
  meaning.valueText = delimiter + 1;
  return meaning;
}

// A line in memory, its line end (if any) included, as lineMeaning reads it.
class TextLine {
 public:
  static constexpr std::size_t none = std::string_view::npos;
  static constexpr std::size_t unknown = none - 1;  // never given: bytes tell all

  explicit TextLine(std::string_view line) : line_(line) {}

  std::size_t firstSolid() const {
    const std::size_t first = line_.size() - trimLeadingWhiteSpace(line_).size();
    return first == line_.size() ? none : first;
  }
  char at(std::size_t position) const { return line_[position]; }
  // The first byte is "[": any "]" after it is one after the "[".
  std::size_t headerEnd(std::size_t /*first*/) const { return line_.rfind(sectionHeaderEnd); }
  static constexpr bool mayBeNameQuote(std::size_t /*position*/) { return true; }
  std::size_t delimiterFrom(std::size_t first) const { return keyValueDelimiters.findIn(line_, first); }
  std::size_t solidEnd(std::size_t begin, std::size_t end) const {
    return begin + trimTrailingWhiteSpace(line_.substr(begin, end - begin)).size();
  }

 private:
  std::string_view line_;
};

}  // namespace config_document
