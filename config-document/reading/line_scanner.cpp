#include "line_scanner.h"

#include "config_syntax.h"

#include <array>
#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CONFIG_DOCUMENT_X86_SCANNERS 1
#include <immintrin.h>
#endif

namespace config_document {

namespace {

// Not inlined, here and below: classifyBytes stays a dispatch of tail calls.
[[gnu::noinline]] LineMasks classifyPortable(const char* text) {
  LineMasks masks;
  for (unsigned index = 0; index < lineScannerReach; ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    const std::uint64_t bit = std::uint64_t{1} << index;
    const std::uint8_t byteClass = scannedClasses[byte];
    if (byte >= 0x80) masks.special |= bit;
    if (byteClass & delimiterClass) masks.delimiter |= bit;
    if (byteClass & whiteSpaceClass) masks.whiteSpace |= bit;
    if (byteClass & specialClass) masks.special |= bit;
    if (byteClass & lineFeedClass) {
      masks.lineFeed |= bit;
      break;
    }
  }
  return masks;
}

#ifdef CONFIG_DOCUMENT_X86_SCANNERS

// The white space of the scanner's table with two comparisons: 0x09 to 0x0D become the
// five smallest signed bytes (the line feed among them, left out after), and the space.
constexpr bool isControlSpace(unsigned byte) { return static_cast<std::int8_t>(byte + 0x77U) < -123; }
static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool whiteSpace = (isControlSpace(byte) && byte != '\n') || byte == ' ';
    if (whiteSpace != (scannedClasses[byte] == whiteSpaceClass)) return false;
  }
  return true;
}());

// The bytes of a class among the bytes of a 16-byte block, one comparison a member.
template <std::size_t count>
inline __m128i membersOf(__m128i bytes, const std::array<char, count>& members) {
  __m128i found = _mm_setzero_si128();
  for (const char member : members) found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(member)));
  return found;
}

// The members of a class of the scanner's table, in an array whose size the compiler knows.
template <std::size_t count>
constexpr std::array<char, count> membersOfClass(std::uint8_t byteClass) {
  std::array<char, count> members{};
  std::size_t next = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (scannedClasses[byte] == byteClass) members[next++] = static_cast<char>(byte);
  }
  return members;
}

constexpr std::size_t classSize(std::uint8_t byteClass) {
  std::size_t size = 0;
  for (const std::uint8_t each : scannedClasses) size += each == byteClass ? 1 : 0;
  return size;
}

constexpr auto delimiterMembers = membersOfClass<classSize(delimiterClass)>(delimiterClass);
constexpr auto specialMembers = membersOfClass<classSize(specialClass)>(specialClass);

// Sixteen bytes at a time with comparisons, which every x86-64 processor has.
[[gnu::noinline]] LineMasks classifySse2(const char* text) {
  LineMasks masks;
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (unsigned offset = 0; offset < lineScannerReach; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset));
    const __m128i isLineFeed = _mm_cmpeq_epi8(bytes, lineFeed);
    const __m128i controlSpace = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x77)), _mm_set1_epi8(-123));
    const __m128i isWhiteSpace =
        _mm_andnot_si128(isLineFeed, _mm_or_si128(controlSpace, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const auto bits = [offset](__m128i mask) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << offset;
    };
    masks.lineFeed |= bits(isLineFeed);
    masks.delimiter |= bits(membersOf(bytes, delimiterMembers));
    masks.whiteSpace |= bits(isWhiteSpace);
    masks.special |= bits(_mm_or_si128(membersOf(bytes, specialMembers), bytes));
    if (masks.lineFeed != 0) break;
  }
  return masks;
}

// Thirty-two bytes at a time, each byte's class looked up by its two halves: a byte is
// in a class when a bit of the class is set both in the entry of its low four bits and
// in the entry of its high four bits. Each bit stands for the members of one class that
// share their high four bits, so the two entries of a byte share just the bit of the
// byte's own class and high half; the line feed is found by a comparison of its own.
// The class values of the scanner's table run up to specialClass.
constexpr std::size_t classValues = std::size_t{specialClass} + 1;

struct NibbleTables {
  std::array<std::uint8_t, 16> low{};
  std::array<std::uint8_t, 16> high{};
  std::array<std::uint8_t, classValues> bitsOfClass{};
};

constexpr NibbleTables nibbleTables = [] {
  NibbleTables tables;
  std::array<std::uint8_t, 16 * classValues> bitOfGroup{};  // by high half and class
  unsigned groups = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::uint8_t byteClass = scannedClasses[byte];
    if (byteClass == 0 || byteClass == lineFeedClass) continue;
    std::uint8_t& bit = bitOfGroup[(byte >> 4U) * classValues + byteClass];
    if (bit == 0) {
      if (groups == 8) throw "more groups of bytes than the eight bits of a table entry";
      bit = static_cast<std::uint8_t>(1U << groups++);
    }
    tables.low[byte & 0x0FU] |= bit;
    tables.high[byte >> 4U] |= bit;
    tables.bitsOfClass[byteClass] |= bit;
  }
  return tables;
}();

static_assert([] {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::uint8_t byteClass = scannedClasses[byte];
    const unsigned shared = nibbleTables.low[byte & 0x0FU] & nibbleTables.high[byte >> 4U];
    for (const std::uint8_t each : {delimiterClass, whiteSpaceClass, specialClass}) {
      if (((shared & nibbleTables.bitsOfClass[each]) != 0) != (byteClass == each)) return false;
    }
  }
  return true;
}());

// The bytes of a 32-byte block with their bit set in mask, at offset in the 64 bits.
[[gnu::target("avx2")]] inline std::uint64_t blockBits(__m256i mask, unsigned offset) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(mask))} << offset;
}

// The bytes of a 32-byte block in a class of the table.
[[gnu::target("avx2")]] inline std::uint64_t blockBitsOfClass(__m256i classes, std::uint8_t byteClass,
                                                              unsigned offset) {
  const __m256i classBits = _mm256_set1_epi8(static_cast<char>(nibbleTables.bitsOfClass[byteClass]));
  const __m256i without = _mm256_cmpeq_epi8(_mm256_and_si256(classes, classBits), _mm256_setzero_si256());
  return ~blockBits(without, offset) & (std::uint64_t{0xFFFFFFFFU} << offset);
}

// A table of sixteen entries in both halves of a 32-byte register.
[[gnu::target("avx2")]] inline __m256i bothHalves(const std::array<std::uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

[[gnu::target("avx2"), gnu::noinline]] LineMasks classifyAvx2(const char* text) {
  const __m256i lowTable = bothHalves(nibbleTables.low);
  const __m256i highTable = bothHalves(nibbleTables.high);
  const __m256i lowBits = _mm256_set1_epi8(0x0F);
  LineMasks masks;
  for (unsigned offset = 0; offset < lineScannerReach; offset += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + offset));
    const __m256i low = _mm256_shuffle_epi8(lowTable, _mm256_and_si256(bytes, lowBits));
    const __m256i high = _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowBits));
    const __m256i classes = _mm256_and_si256(low, high);
    masks.lineFeed |= blockBits(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')), offset);
    masks.delimiter |= blockBitsOfClass(classes, delimiterClass, offset);
    masks.whiteSpace |= blockBitsOfClass(classes, whiteSpaceClass, offset);
    masks.special |= blockBitsOfClass(classes, specialClass, offset) | blockBits(bytes, offset);
    // Both blocks always: whether a line ends in the first is hard to predict, a wrong
    // guess costs more than the second block, and the lines after the first within the
    // 64 bytes are read from these masks.
  }
  return masks;
}

#endif

LineScanner detectFastest() {
#ifdef CONFIG_DOCUMENT_X86_SCANNERS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? LineScanner::avx2 : LineScanner::sse2;
#else
  return LineScanner::portable;
#endif
}

// Set when the program starts (nothing reads lines before), so that choosing a scanner
// costs no check of a first use.
const LineScanner fastest = detectFastest();

}  // namespace

LineScanner fastestLineScanner() { return fastest; }

LineMasks classifyBytes(LineScanner scanner, const char* text) {
  switch (scanner) {
#ifdef CONFIG_DOCUMENT_X86_SCANNERS
    case LineScanner::avx2: return classifyAvx2(text);
    case LineScanner::sse2: return classifySse2(text);
#endif
    default: return classifyPortable(text);
  }
}

// classifyBytes with a constant scanner: its dispatch is resolved here.
template <>
LineMasks classifyBytesWith<LineScanner::portable>(const char* text) {
  return classifyBytes(LineScanner::portable, text);
}

template <>
LineMasks classifyBytesWith<LineScanner::sse2>(const char* text) {
  return classifyBytes(LineScanner::sse2, text);
}

template <>
LineMasks classifyBytesWith<LineScanner::avx2>(const char* text) {
  return classifyBytes(LineScanner::avx2, text);
}

PlainLine scanPlainLine(const char* text, std::size_t available, LineScanner scanner) {
  ScannedWindow window;
  return scanPlainLine(text, available, scanner, window);
}

}  // namespace config_document
