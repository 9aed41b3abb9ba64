/*
 * Reads a long value through a few facts about it. LongValueScan passes once over its pieces,
 * noting positions counted from the text's start; trimmedEnd then rereads a window before a given
 * end, and standInText joins both edges and the quotes found between them.
 */
#include "long_values.h"

#include <algorithm>

#include "config_syntax.h"
#include "white_space.h"

namespace config_document {

void LongValueScan::add(std::string_view piece) {
  std::size_t from = 0;
  while (!wanted_.empty()) {
    const std::size_t found = searched_.findIn(piece, from);
    if (found == std::string_view::npos) break;
    const std::size_t position = size_ + found;
    const char byte = piece[found];
    if (isCommentStart(byte)) {
      // The value ends before it: nothing after it matters.
      commentStart_ = position;
      wanted_.clear();
      break;
    }
    if (position >= standInEdge) {
      firstQuotes_[byte == surroundingQuoteBytes[0] ? 0 : 1] = position;
      stopSearchingFor(byte);
    }
    from = found + 1;
  }
  size_ += piece.size();
}

void LongValueScan::stopSearchingFor(char byte) {
  wanted_.erase(wanted_.find(byte), 1);
  // searched_ views wanted_, so it is rebuilt after the erasure.
  if (!wanted_.empty()) searched_ = ByteSet(wanted_);
}

bool LongValueScan::holdsQuoteBefore(char quote, std::size_t end) const {
  return firstQuotes_[quote == surroundingQuoteBytes[0] ? 0 : 1] < end;
}

std::optional<std::size_t> ValueTextInFile::trimmedEnd(std::size_t end) const {
  // An end of 10000 gives a window from 5904; an end of 100 gives one from 0.
  windowStart_ = end - std::min(end, lookBack);
  const std::size_t size = end - windowStart_;
  if (!lines_.readAt(offset_ + windowStart_, window_.data(), size)) return std::nullopt;
  const std::size_t kept = trimTrailingWhiteSpace(std::string_view(window_.data(), size)).size();
  // Where the trimming reached the window's first bytes, a white-space character may
  // begin before them.
  if (windowStart_ > 0 && kept < longestWhiteSpace) return std::nullopt;
  return windowStart_ + kept;
}

std::optional<std::string> standInText(const ConfigLineSource& lines, std::size_t offset, std::string_view head,
                                       const LongValueScan& scan, std::size_t end) {
  std::string standIn(head.substr(0, standInEdge));
  for (const char quote : surroundingQuoteBytes) {
    // With end 100, this covers quotes at 8 to 91; the tail brings bytes 92 to 99. An end below
    // standInEdge would wrap the subtraction.
    if (scan.holdsQuoteBefore(quote, end - standInEdge)) standIn += quote;
  }
  const std::size_t tailStart = standIn.size();
  standIn.resize(tailStart + standInEdge);
  if (!lines.readAt(offset + end - standInEdge, standIn.data() + tailStart, standInEdge)) return std::nullopt;
  return standIn;
}

}  // namespace config_document
