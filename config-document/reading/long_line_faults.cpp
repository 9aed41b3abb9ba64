#include "long_line_faults.h"

#include <algorithm>

#include "config_syntax.h"

namespace config_document {

namespace {
// The last bytes of a line that tell its line end.
constexpr std::size_t lastBytesKept = 2;

// Appends text to kept and keeps only its last most bytes.
void keepLast(std::string& kept, std::string_view text, std::size_t most) {
  kept.append(text.substr(text.size() - std::min(text.size(), most)));
  kept.erase(0, kept.size() - std::min(kept.size(), most));
}
}  // namespace

LongLineFaults::LongLineFaults(std::string_view start) {
  std::size_t from = 0;
  if (start.front() == sectionHeaderStart) {
    wanted_ = Wanted::sectionEnd;
    fault_ = LineFault::unclosedSection;
  } else if (keyValueDelimiters.contains(start.front())) {
    fault_ = LineFault::emptyKeyName;  // whatever follows
  } else {
    nameQuote_ = openingNameQuote(start);
    wanted_ = nameQuote_.empty() ? Wanted::delimiter : Wanted::nameQuote;
    fault_ = nameQuote_.empty() ? LineFault::delimiterNotFound : LineFault::unclosedKeyQuote;
    from = nameQuote_.size();  // the closing name quote comes after the opening one
  }
  find(start, from);
  // A line that cannot fail, such as every ordinary long line, needs none of its bytes.
  if (!mayFail()) return;
  shown_.reserve(lineBytesForMessage);
  keep(start);
}

void LongLineFaults::add(std::string_view piece) {
  find(piece, 0);
  keep(piece);
}

std::optional<ConfigError> LongLineFaults::failure(bool lineFeed) const {
  if (!fault_) return std::nullopt;
  const std::string end = lineFeed ? last_ + '\n' : last_;
  return lineFaultError(*fault_, lineInMessage(shown_, size_ + (lineFeed ? 1 : 0), end));
}

void LongLineFaults::keep(std::string_view piece) {
  shown_.append(piece.substr(0, lineBytesForMessage - shown_.size()));
  keepLast(last_, piece, lastBytesKept);
  size_ += piece.size();
}

void LongLineFaults::find(std::string_view piece, std::size_t from) {
  switch (wanted_) {
    case Wanted::nameQuote: {
      const std::size_t end = nameQuoteEnd(piece, from);
      if (end == std::string_view::npos) return;
      // Text between the closing name quote and the delimiter is ignored.
      wanted_ = Wanted::delimiter;
      fault_ = LineFault::delimiterNotFound;
      find(piece, end);
      return;
    }
    case Wanted::delimiter:
      if (keyValueDelimiters.findIn(piece, from) != std::string_view::npos) found();
      return;
    case Wanted::sectionEnd:
      if (piece.find(sectionHeaderEnd, from) != std::string_view::npos) found();
      return;
    case Wanted::nothing: return;
  }
}

void LongLineFaults::found() {
  wanted_ = Wanted::nothing;
  fault_.reset();
}

std::size_t LongLineFaults::nameQuoteEnd(std::string_view piece, std::size_t from) {
  const std::size_t quoteSize = nameQuote_.size();
  if (!quoteStart_.empty()) {
    // A quote that began in the pieces before ends in this one.
    const std::string joined = quoteStart_ + std::string(piece.substr(0, quoteSize - 1));
    if (const std::size_t at = joined.find(nameQuote_); at != std::string::npos) {
      return at + quoteSize - quoteStart_.size();
    }
  }
  if (const std::size_t at = piece.find(nameQuote_, from); at != std::string_view::npos) return at + quoteSize;
  keepLast(quoteStart_, piece.substr(std::min(from, piece.size())), quoteSize - 1);
  return std::string_view::npos;
}

}  // namespace config_document
