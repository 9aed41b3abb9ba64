#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "config_syntax.h"
#include "line_meaning.h"

namespace config_document {

// The bytes of 64 bytes of text that matter to a line, one bit a byte (bit i for byte i).
struct LineMasks {
  std::uint64_t lineFeed = 0;
  std::uint64_t delimiter = 0;   // "=" or ":"
  std::uint64_t whiteSpace = 0;  // ASCII white space: 0x09 to 0x0D and the space
  std::uint64_t special = 0;     // "#", ";", both quotes, the back quote, the backslash, and
                                 // 0x80 and up (which may begin white space of other kinds)
};

// The ways of classifying a block of text: one byte at a time (every machine), or with
// the vector instructions of x86-64 (SSE2 on every such processor, AVX2 where it has
// them). Each gives the same masks for the bytes up to and including the first line feed;
// the bytes after it may be left out, but never a byte before a line feed that it gives.
enum class LineScanner { none, portable, sse2, avx2 };

// The widest scanner this machine runs, chosen once when the program starts: the one a
// line source uses unless it is given another (none reads every line the general way).
// A scanner wider than this one must not be used.
LineScanner fastestLineScanner();

// A line that the scanner read to the end: a blank line, a comment line, a section
// header "[name]" of ASCII bytes with no special byte and nothing after its "]" but white
// space (the name's bounds are inside the brackets), or a property line "name = value"
// of ASCII bytes whose value is written as it stands or stands in a pair of surrounding
// quotes (taken off: the value's bounds are inside them). Offsets are from the line's
// first byte; length counts the line feed. Any other line is notPlain, and is read the
// general way.
struct PlainLine {
  enum class Kind { notPlain, blank, comment, header, property };
  Kind kind = Kind::notPlain;
  std::uint32_t length = 0;
  std::uint32_t nameBegin = 0;
  std::uint32_t nameEnd = 0;
  std::uint32_t valueBegin = 0;
  std::uint32_t valueEnd = 0;
  bool valueAsItStands = true;  // the written form writes the value as it stands (false
                                // for some values whose surrounding quotes were taken off)
};

// The bytes that the scanner may read: it loads 64 bytes from a line's start, though
// only the available ones count, so a buffer holds this many more bytes than its data.
inline constexpr std::size_t lineScannerReach = 64;

// Copies the lineScannerReach bytes at from to out, with four 16-byte moves (a plain
// memcpy of this size may become a slow string instruction).
inline void copyScannerReach(char* out, const char* from) {
#if defined(__x86_64__)
  for (std::size_t offset = 0; offset < lineScannerReach; offset += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + offset),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset)));
  }
#else
  std::memcpy(out, from, lineScannerReach);
#endif
}

// Reads the line at text, of which available bytes are data (the 64 bytes from text are
// readable), with scanner. A line whose line feed is not among the first 64 bytes, or not
// among the available ones, is notPlain; so is every line for the scanner none.
PlainLine scanPlainLine(const char* text, std::size_t available, LineScanner scanner);

// The masks of the last 64 bytes classified, kept so that the lines that follow within
// them are read without classifying their bytes again. Valid while those bytes stay
// as they are: whoever changes or moves them calls forget().
class ScannedWindow {
 public:
  void forget() { masks_.lineFeed = 0; }

 private:
  template <typename Classify>
  friend PlainLine scanPlainLineUsing(const char* text, std::size_t available, ScannedWindow& window,
                                      Classify classify);
  const char* start_ = nullptr;
  LineMasks masks_;  // no line feed: nothing to read from them
};

// The masks of the 64 bytes at text with a given scanner (other than none).
LineMasks classifyBytes(LineScanner scanner, const char* text);

// The same with a scanner chosen when the program is built, for a loop over many lines
// that chose it once (a scanner of x86-64 on other machines is the portable one).
template <LineScanner scanner>
LineMasks classifyBytesWith(const char* text);
template <>
LineMasks classifyBytesWith<LineScanner::portable>(const char* text);
template <>
LineMasks classifyBytesWith<LineScanner::sse2>(const char* text);
template <>
LineMasks classifyBytesWith<LineScanner::avx2>(const char* text);

// A mask of the lowest count bits, count below 64.
inline std::uint64_t lowBitsMask(unsigned count) { return (std::uint64_t{1} << count) - 1; }

// The masks shifted by count bytes, count below 64.
inline LineMasks shiftedMasks(const LineMasks& masks, unsigned count) {
  return {masks.lineFeed >> count, masks.delimiter >> count, masks.whiteSpace >> count, masks.special >> count};
}

// For a value whose special bytes are specials: whether they are its first and last
// bytes, the same quote, which are then taken off plain's value, as for any value in
// surrounding quotes.
[[gnu::always_inline]] inline bool takeOffSurroundingQuotes(const char* text, const LineMasks& masks,
                                                            std::uint64_t specials, PlainLine& plain) {
  if (plain.valueEnd - plain.valueBegin < 2) return false;
  const char quote = text[plain.valueBegin];
  if (!isSurroundingQuote(quote) || text[plain.valueEnd - 1] != quote) return false;
  if (specials != ((std::uint64_t{1} << plain.valueBegin) | (std::uint64_t{1} << (plain.valueEnd - 1)))) return false;
  ++plain.valueBegin;
  --plain.valueEnd;
  // What is left has no special byte; it is written as it stands unless it begins or ends
  // with white space.
  const std::uint64_t edges = plain.valueBegin == plain.valueEnd
                                  ? 0
                                  : (std::uint64_t{1} << plain.valueBegin) | (std::uint64_t{1} << (plain.valueEnd - 1));
  plain.valueAsItStands = (masks.whiteSpace & edges) == 0;
  return true;
}

// A line that the scanner classified, as lineMeaning reads it: the masks of its bytes up
// to its line feed. They tell ASCII white space, delimiters and special bytes apart, so
// white space beyond ASCII (among the special bytes) and a "]" followed by more than
// white space are left unknown.
class MaskedLine {
 public:
  // Beyond any byte of the 64: what std::countr_zero gives where no bit is set.
  static constexpr std::size_t none = 64;
  static constexpr std::size_t unknown = 65;

  MaskedLine(const char* text, std::uint64_t solid, std::uint64_t delimiters, std::uint64_t specials)
      : text_(text), solid_(solid), delimiters_(delimiters), specials_(specials) {}

  std::size_t firstSolid() const { return static_cast<std::size_t>(std::countr_zero(solid_)); }
  char at(std::size_t position) const { return text_[position]; }
  // The line's last byte but white space, where it is "]" and no byte is special: then
  // it is the last "]", and the name between has no byte that the masks do not tell.
  std::size_t headerEnd(std::size_t /*first*/) const {
    const auto last = 63U - static_cast<unsigned>(std::countl_zero(solid_));
    return specials_ == 0 && text_[last] == sectionHeaderEnd ? last : unknown;
  }
  // A quote is a special byte, which plainLineFromMasks refuses but in a pair around the
  // value.
  static constexpr bool mayBeNameQuote(std::size_t /*position*/) { return false; }
  // No delimiter comes before the first byte that is not white space.
  std::size_t delimiterFrom(std::size_t /*first*/) const {
    return static_cast<std::size_t>(std::countr_zero(delimiters_));
  }
  // begin is not white space, so the text has a last byte that is not.
  std::size_t solidEnd(std::size_t /*begin*/, std::size_t end) const {
    return 64U - static_cast<unsigned>(std::countl_zero(solid_ & lowBitsMask(static_cast<unsigned>(end))));
  }

 private:
  const char* text_;
  std::uint64_t solid_;
  std::uint64_t delimiters_;
  std::uint64_t specials_;
};

// The line at text whose first line feed is the lowest of lineFeeds, from its masks: what
// lineMeaning makes of it, where that is a blank line, a comment, a header with a name, or
// a property whose name is not "-" and whose value is plain (no special byte, or only a
// pair of surrounding quotes, taken off as unquotedPlainValue takes them off).
[[gnu::always_inline]] inline PlainLine plainLineFromMasks(const char* text, const LineMasks& masks,
                                                           std::uint64_t lineFeeds) {
  const auto end = static_cast<unsigned>(std::countr_zero(lineFeeds));  // below 64
  const std::uint64_t line = lowBitsMask(end);
  PlainLine plain;
  plain.length = end + 1;
  const std::uint64_t solid = ~masks.whiteSpace & line;
  const std::uint64_t specials = masks.special & line;
  const LineMeaning meaning = lineMeaning(MaskedLine(text, solid, masks.delimiter & line, specials));
  if (meaning.kind != LineMeaning::Kind::property) [[unlikely]] {
    switch (meaning.kind) {
      case LineMeaning::Kind::blank: plain.kind = PlainLine::Kind::blank; return plain;
      case LineMeaning::Kind::comment: plain.kind = PlainLine::Kind::comment; return plain;
      case LineMeaning::Kind::header:
        // An empty name fails, which the general reader reports.
        if (meaning.nameBegin == meaning.nameEnd) return {};
        plain.kind = PlainLine::Kind::header;
        plain.nameBegin = static_cast<std::uint32_t>(meaning.nameBegin);
        plain.nameEnd = static_cast<std::uint32_t>(meaning.nameEnd);
        return plain;
      default: return {};
    }
  }
  if (meaning.numbered) return {};
  plain.nameBegin = static_cast<std::uint32_t>(meaning.nameBegin);
  plain.nameEnd = static_cast<std::uint32_t>(meaning.nameEnd);
  const std::uint64_t valueBits = solid & ~lowBitsMask(static_cast<unsigned>(meaning.valueText));
  if (valueBits == 0) {
    plain.valueBegin = plain.valueEnd = static_cast<std::uint32_t>(meaning.valueText);
  } else {
    plain.valueBegin = static_cast<unsigned>(std::countr_zero(valueBits));
    plain.valueEnd = 64U - static_cast<unsigned>(std::countl_zero(valueBits));
  }
  if (specials != 0 && !takeOffSurroundingQuotes(text, masks, specials, plain)) return {};
  plain.kind = PlainLine::Kind::property;
  return plain;
}

// scanPlainLine, taking the masks from window where they describe the line, and leaving
// the masks of the bytes it classifies (with classify(text)) there. Inline: it runs for
// every line.
template <typename Classify>
[[gnu::always_inline]] inline PlainLine scanPlainLineUsing(const char* text, std::size_t available,
                                                           ScannedWindow& window, Classify classify) {
  const std::uint64_t availableBits = available >= 64 ? ~std::uint64_t{0} : lowBitsMask(unsigned(available));
  // The integers of the addresses: text need not lie in the window's buffer.
  const std::uintptr_t into = reinterpret_cast<std::uintptr_t>(text) - reinterpret_cast<std::uintptr_t>(window.start_);
  LineMasks masks;
  std::uint64_t lineFeeds = 0;
  if (into < lineScannerReach) {
    // The line begins among the bytes classified last: it is read from their masks where
    // its line feed is among them too (every byte before a line feed found is classified).
    masks = shiftedMasks(window.masks_, static_cast<unsigned>(into));
    lineFeeds = masks.lineFeed & availableBits;
  }
  if (lineFeeds == 0) {
    masks = classify(text);
    window.start_ = text;
    window.masks_ = masks;
    lineFeeds = masks.lineFeed & availableBits;
    if (lineFeeds == 0) return {};
  }
  return plainLineFromMasks(text, masks, lineFeeds);
}

[[gnu::always_inline]] inline PlainLine scanPlainLine(const char* text, std::size_t available, LineScanner scanner,
                                                      ScannedWindow& window) {
  if (scanner == LineScanner::none) return {};
  return scanPlainLineUsing(text, available, window,
                            [scanner](const char* bytes) { return classifyBytes(scanner, bytes); });
}

// The same with a scanner chosen when the program is built.
template <LineScanner scanner>
[[gnu::always_inline]] inline PlainLine scanPlainLineWith(const char* text, std::size_t available,
                                                          ScannedWindow& window) {
  if constexpr (scanner == LineScanner::none) {
    return {};
  } else {
    return scanPlainLineUsing(text, available, window, classifyBytesWith<scanner>);
  }
}

}  // namespace config_document
