#include "line_scanner.h"

#include <array>
#include <atomic>
#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_X86_SCANNERS 1
#include <immintrin.h>
#endif

namespace config_document {

namespace {

// The class bits of a byte, for the portable scanner.
enum ByteClass : std::uint8_t {
  lineFeedByte = 1U,
  delimiterByte = 2U,
  whiteSpaceByte = 4U,
  specialByte = 8U,
};

constexpr std::array<std::uint8_t, 256> byteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  classes['\n'] = lineFeedByte;
  for (const char byte : {'\t', '\v', '\f', '\r', ' '}) classes[static_cast<unsigned char>(byte)] = whiteSpaceByte;
  for (const char byte : {'=', ':'}) classes[static_cast<unsigned char>(byte)] = delimiterByte;
  for (const char byte : {'#', ';', '"', '\'', '`', '\\'}) classes[static_cast<unsigned char>(byte)] = specialByte;
  return classes;
}();

LineMasks classifyPortable(const char* text) {
  LineMasks masks;
  for (unsigned index = 0; index < lineScannerReach; ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    const std::uint64_t bit = std::uint64_t{1} << index;
    const std::uint8_t byteClass = byteClasses[byte];
    if (byte >= 0x80) masks.nonAscii |= bit;
    if (byteClass & delimiterByte) masks.delimiter |= bit;
    if (byteClass & whiteSpaceByte) masks.whiteSpace |= bit;
    if (byteClass & specialByte) masks.special |= bit;
    if (byteClass & lineFeedByte) {
      masks.lineFeed |= bit;
      break;
    }
  }
  return masks;
}

#ifdef QUORVEL_X86_SCANNERS

// Sixteen bytes at a time with comparisons, which every x86-64 processor has.
LineMasks classifySse2(const char* text) {
  LineMasks masks;
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (unsigned offset = 0; offset < lineScannerReach; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset));
    const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
    const __m128i isDelimiter =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':')));
    // 0x09 to 0x0D become the five smallest signed bytes; the line feed is left out.
    const __m128i controlSpace = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x77)), _mm_set1_epi8(-123));
    const __m128i isWhiteSpace =
        _mm_andnot_si128(isLineFeed, _mm_or_si128(controlSpace, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const __m128i isSpecial = _mm_or_si128(
        _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('#')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'))),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('`')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
    const auto bits = [offset](__m128i mask) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << offset;
    };
    masks.lineFeed |= bits(isLineFeed);
    masks.delimiter |= bits(isDelimiter);
    masks.whiteSpace |= bits(isWhiteSpace);
    masks.special |= bits(isSpecial);
    masks.nonAscii |= bits(bytes);
    if (masks.lineFeed != 0) break;
  }
  return masks;
}

// Thirty-two bytes at a time, each byte's class looked up by its two halves: a byte is
// in a class when the bit of the class is set both in the entry of its low four bits and
// in the entry of its high four bits. The bits of the tables:
//   0x01 0x09, 0x0B to 0x0D   0x02 line feed      0x04 space        0x08 " # '
//   0x10 : =                  0x20 ;              0x40 backslash    0x80 `
#define QUORVEL_AVX2 __attribute__((target("avx2")))

// The bytes of a 32-byte block with their bit set in mask, at offset in the 64 bits.
QUORVEL_AVX2 inline std::uint64_t blockBits(__m256i mask, unsigned offset) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))} << offset;
}

// The bytes of a 32-byte block in one of the classes of classBits.
QUORVEL_AVX2 inline std::uint64_t blockBitsOfClasses(__m256i classes, int classBits, unsigned offset) {
  const __m256i without = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(static_cast<char>(classBits))),
                                            _mm256_setzero_si256());
  return ~blockBits(without, offset) & (std::uint64_t{0xFFFFFFFFU} << offset);
}

QUORVEL_AVX2 LineMasks classifyAvx2(const char* text) {
  const __m256i lowTable = _mm256_setr_epi8(                                            //
      char(0x84), 0, 0x08, 0x08, 0, 0, 0, 0x08, 0, 0x01, 0x12, 0x21, 0x41, 0x11, 0, 0,  //
      char(0x84), 0, 0x08, 0x08, 0, 0, 0, 0x08, 0, 0x01, 0x12, 0x21, 0x41, 0x11, 0, 0);
  const __m256i highTable = _mm256_setr_epi8(                               //
      0x03, 0, 0x0C, 0x30, 0, 0x40, char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0x03, 0, 0x0C, 0x30, 0, 0x40, char(0x80), 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  LineMasks masks;
  for (unsigned offset = 0; offset < lineScannerReach; offset += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + offset));
    const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(bytes, lowBits));
    const __m256i high = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowBits));
    const __m256i classes = _mm256_and_si256(low, high);
    masks.lineFeed |= blockBits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')), offset);
    masks.delimiter |= blockBitsOfClasses(classes, 0x10, offset);
    masks.whiteSpace |= blockBitsOfClasses(classes, 0x05, offset);
    masks.special |= blockBitsOfClasses(classes, 0xE8, offset);
    masks.nonAscii |= blockBits(bytes, offset);
    // Both blocks always: whether a line ends in the first is hard to predict, and a
    // wrong guess costs more than the second block.
  }
  return masks;
}

#endif

LineScanner detectFastest() {
#ifdef QUORVEL_X86_SCANNERS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? LineScanner::avx2 : LineScanner::sse2;
#else
  return LineScanner::portable;
#endif
}

// Both set when the program starts (nothing reads lines before), so that reading them
// costs no check of a first use.
const LineScanner fastest = detectFastest();
std::atomic<LineScanner> chosenScanner{fastest};

// A mask of the lowest count bits, count below 64.
std::uint64_t lowBitsMask(unsigned count) { return (std::uint64_t{1} << count) - 1; }

}  // namespace

LineScanner fastestLineScanner() { return fastest; }

LineScanner activeLineScanner() { return chosenScanner.load(std::memory_order_relaxed); }

void useLineScanner(LineScanner scanner) {
#ifndef QUORVEL_X86_SCANNERS
  if (scanner == LineScanner::sse2 || scanner == LineScanner::avx2) scanner = LineScanner::portable;
#endif
  if (scanner == LineScanner::avx2 && fastestLineScanner() != LineScanner::avx2) scanner = LineScanner::sse2;
  chosenScanner.store(scanner, std::memory_order_relaxed);
}

LineMasks classifyBytes(LineScanner scanner, const char* text) {
  switch (scanner) {
#ifdef QUORVEL_X86_SCANNERS
    case LineScanner::avx2: return classifyAvx2(text);
    case LineScanner::sse2: return classifySse2(text);
#endif
    default: return classifyPortable(text);
  }
}

PlainLine scanPlainLine(const char* text, std::size_t available) {
  const LineScanner scanner = activeLineScanner();
  if (scanner == LineScanner::none) return {};
  const LineMasks masks = classifyBytes(scanner, text);
  const std::uint64_t availableBits = available >= 64 ? ~std::uint64_t{0} : lowBitsMask(unsigned(available));
  const std::uint64_t lineFeeds = masks.lineFeed & availableBits;
  if (lineFeeds == 0) return {};
  const auto end = static_cast<unsigned>(std::countr_zero(lineFeeds));  // below 64
  const std::uint64_t line = lowBitsMask(end);
  PlainLine plain;
  plain.length = end + 1;
  if ((masks.nonAscii & line) != 0) return {};  // white space of other kinds may be there
  const std::uint64_t solid = ~masks.whiteSpace & line;
  if (solid == 0) {
    plain.kind = PlainLine::Kind::blank;
    return plain;
  }
  const auto first = static_cast<unsigned>(std::countr_zero(solid));
  if (text[first] == '#' || text[first] == ';') {
    plain.kind = PlainLine::Kind::comment;
    return plain;
  }
  // Section headers are read the general way, and so are quotes, inline comments and
  // final backslashes, but for a value in a pair of surrounding quotes (below).
  if (text[first] == '[') return {};
  const std::uint64_t specials = masks.special & line;
  const std::uint64_t delimiters = masks.delimiter & line;
  if (delimiters == 0) return {};
  const auto delimiter = static_cast<unsigned>(std::countr_zero(delimiters));
  if (delimiter == first) return {};
  plain.nameBegin = first;
  plain.nameEnd = 64U - static_cast<unsigned>(std::countl_zero(solid & lowBitsMask(delimiter)));
  if (plain.nameEnd - plain.nameBegin == 1 && text[first] == '-') return {};  // a numbered property
  const std::uint64_t valueBits = solid & ~lowBitsMask(delimiter + 1);
  if (valueBits == 0) {
    plain.valueBegin = plain.valueEnd = delimiter + 1;
  } else {
    plain.valueBegin = static_cast<unsigned>(std::countr_zero(valueBits));
    plain.valueEnd = 64U - static_cast<unsigned>(std::countl_zero(valueBits));
  }
  if (specials != 0) {
    // The value's first and last bytes, the only special ones, are the same quote: taken
    // off, as for any value in surrounding quotes.
    if (plain.valueEnd - plain.valueBegin < 2) return {};
    const char quote = text[plain.valueBegin];
    if ((quote != '"' && quote != '\'') || text[plain.valueEnd - 1] != quote) return {};
    if (specials != ((std::uint64_t{1} << plain.valueBegin) | (std::uint64_t{1} << (plain.valueEnd - 1)))) return {};
    ++plain.valueBegin;
    --plain.valueEnd;
    // What is left has no special byte; it is written as it stands unless it begins or
    // ends with white space.
    const std::uint64_t edges = plain.valueBegin == plain.valueEnd ? 0
                                                                   : (std::uint64_t{1} << plain.valueBegin) |
                                                                         (std::uint64_t{1} << (plain.valueEnd - 1));
    plain.valueAsItStands = (masks.whiteSpace & edges) == 0;
  }
  plain.kind = PlainLine::Kind::property;
  return plain;
}

}  // namespace config_document
