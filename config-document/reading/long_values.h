#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "byte_set.h"
#include "config_line_source.h"
#include "config_syntax.h"
#include "white_space.h"

namespace config_document {

// A plain value on a line longer than the line source's buffer, read without holding it:
// a first pass over its text in pieces finds what its reading depends on, and the value's
// bytes are left in the file, to be copied from there.

// The value's first and last edge bytes, and which surrounding quotes stand between them,
// are all that the reading of a plain value and its written form look at once the value's
// end is known: a stand-in text made of them reads and is written the same way.
inline constexpr std::size_t standInEdge = 8;
// A quote taken off leaves enough of either end for the longest white space and for
// three double quotes.
static_assert(standInEdge - 1 >= longestWhiteSpace && standInEdge - 1 >= tripleQuote.size());

// The first pass: the value's text, from its first byte that is not white space to its
// line end (left out), given in consecutive pieces to add().
class LongValueScan {
 public:
  LongValueScan() : searched_(wanted_) {
    static_assert(commentStartBytes.size() + surroundingQuoteBytes.size() <= 4, "a ByteSet holds four bytes");
  }
  LongValueScan(const LongValueScan&) = delete;  // searched_ views wanted_
  LongValueScan& operator=(const LongValueScan&) = delete;

  void add(std::string_view piece);

  std::size_t size() const { return size_; }

  // The first comment start, or npos.
  std::size_t commentStart() const { return commentStart_; }

  // Whether quote, a surrounding quote, stands at a position from standInEdge up to end.
  bool holdsQuoteBefore(char quote, std::size_t end) const;

 private:
  void stopSearchingFor(char byte);

  std::size_t size_ = 0;
  std::size_t commentStart_ = std::string_view::npos;
  std::array<std::size_t, 2> firstQuotes_{std::string_view::npos, std::string_view::npos};    // past the edge
  std::string wanted_ = std::string(commentStartBytes) + std::string(surroundingQuoteBytes);  // still searched for
  ByteSet searched_;                                                                          // of wanted_
};

// The value's text, read again from the file where plainValueEnd needs it: white space at
// an end is looked for in the last bytes before it, up to a bound.
class ValueTextInFile {
 public:
  ValueTextInFile(const ConfigLineSource& lines, std::size_t offset, const LongValueScan& scan)
      : lines_(lines), offset_(offset), scan_(scan) {}

  std::size_t size() const { return scan_.size(); }
  // nullopt also where the white space goes on past the bound, or the bytes cannot be read.
  std::optional<std::size_t> trimmedEnd(std::size_t end) const;
  // Only for the byte before a trimmedEnd given last.
  char byteAt(std::size_t index) const { return window_[index - windowStart_]; }
  std::size_t commentStart(std::size_t end) const {
    return scan_.commentStart() < end ? scan_.commentStart() : std::string_view::npos;
  }

 private:
  static constexpr std::size_t lookBack = 4096;
  const ConfigLineSource& lines_;
  std::size_t offset_;  // of the text in the file
  const LongValueScan& scan_;
  mutable std::array<char, lookBack> window_{};
  mutable std::size_t windowStart_ = 0;  // position in the text of window_'s first byte
};

// The stand-in for the text's first end bytes (head holds the first standInEdge of them):
// nullopt when its last bytes cannot be read.
std::optional<std::string> standInText(const ConfigLineSource& lines, std::size_t offset, std::string_view head,
                                       const LongValueScan& scan, std::size_t end);

}  // namespace config_document
