#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace config_document {

// The bytes of 64 bytes of text that matter to a line, one bit a byte (bit i for byte i).
struct LineMasks {
  std::uint64_t lineFeed = 0;
  std::uint64_t delimiter = 0;   // "=" or ":"
  std::uint64_t whiteSpace = 0;  // ASCII white space: 0x09 to 0x0D and the space
  std::uint64_t special = 0;     // "#", ";", both quotes, the back quote and the backslash
  std::uint64_t nonAscii = 0;    // 0x80 and up
};

// The ways of classifying a block of text: one byte at a time (every machine), or with
// the vector instructions of x86-64 (SSE2 on every such processor, AVX2 where it has
// them). Each gives the same masks for the bytes up to and including the first line feed;
// the bytes after it may be left out, but never a byte before a line feed that it gives.
enum class LineScanner { none, portable, sse2, avx2 };

// The widest scanner this machine runs, chosen once.
LineScanner fastestLineScanner();

// The scanner the reader uses: the fastest, unless a test chose another. none reads every
// line the general way.
LineScanner activeLineScanner();
void useLineScanner(LineScanner scanner);

// A line that the scanner read to the end: a blank line, a comment line, or a property
// line "name = value" of ASCII bytes whose value is written as it stands or stands in a
// pair of surrounding quotes (taken off: the value's bounds are inside them). Offsets
// are from the line's first byte; length counts the line feed. Any other line is
// notPlain, and is read the general way.
struct PlainLine {
  enum class Kind { notPlain, blank, comment, property };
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
// readable), with the active scanner. A line whose line feed is not among the first 64
// bytes, or not among the available ones, is notPlain.
PlainLine scanPlainLine(const char* text, std::size_t available);

// The masks of the last 64 bytes classified, kept so that the lines that follow within
// them are read without classifying their bytes again. Valid while those bytes stay
// as they are: whoever changes or moves them calls forget().
class ScannedWindow {
 public:
  void forget() { masks_.lineFeed = 0; }

 private:
  friend PlainLine scanPlainLine(const char* text, std::size_t available, ScannedWindow& window);
  const char* start_ = nullptr;
  LineMasks masks_;  // no line feed: nothing to read from them
};

// scanPlainLine, taking the masks from window where they describe the line, and leaving
// the masks of the bytes it classifies there.
PlainLine scanPlainLine(const char* text, std::size_t available, ScannedWindow& window);

// The masks of the 64 bytes at text with a given scanner (other than none), for tests.
LineMasks classifyBytes(LineScanner scanner, const char* text);

}  // namespace config_document
