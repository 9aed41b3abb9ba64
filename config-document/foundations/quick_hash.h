#pragma once

#include <cstdint>
#include <string_view>

#include "little_endian.h"

namespace config_document {

// A 64-bit hash of a short text in a few instructions: a name of up to sixteen bytes is
// read as two overlapping words and mixed with one wide multiplication; a longer text is
// mixed sixteen bytes at a time. For sets where two texts with one hash only cost time.
namespace quick_hash_detail {

#ifdef __SIZEOF_INT128__
__extension__ using Wide = unsigned __int128;

inline std::uint64_t mix(std::uint64_t first, std::uint64_t second) {
  const Wide product = Wide{first} * second;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64U);
}
#else
// Where there is no 128-bit product (32-bit machines): two 64-bit ones, folded.
inline std::uint64_t mix(std::uint64_t first, std::uint64_t second) {
  std::uint64_t value = (first ^ (second >> 29U)) * 0xbf58476d1ce4e5b9U;
  value ^= value >> 31U;
  value = (value ^ second) * 0x94d049bb133111ebU;
  return value ^ (value >> 32U);
}
#endif

// The words are read with their first byte lowest on every machine, so that no hash
// depends on the machine's byte order.
inline std::uint64_t word(const char* bytes) { return loadLittleEndian(bytes); }
inline std::uint64_t halfWord(const char* bytes) { return loadLittleEndian(bytes, 4); }

constexpr std::uint64_t seed0 = 0xa0761d6478bd642fU;
constexpr std::uint64_t seed1 = 0xe7037ed1a0b428dbU;
constexpr std::uint64_t seed2 = 0x8ebc6af09c88c6e3U;

}  // namespace quick_hash_detail

inline std::uint64_t quickHash(std::string_view text) {
  using namespace quick_hash_detail;
  const char* bytes = text.data();
  const std::size_t size = text.size();
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // The size is spread over the whole word, so that it cannot cancel out the few bytes of
  // a short text that share its low bits.
  std::uint64_t state = seed0 ^ (size * 0x9e3779b97f4a7c15U);
  if (size > 16) {
    for (std::size_t index = 0; size - index > 16; index += 16) {
      state = mix(word(bytes + index) ^ seed1, word(bytes + index + 8) ^ state);
    }
    first = word(bytes + size - 16);
    second = word(bytes + size - 8);
  } else if (size >= 8) {
    first = word(bytes);
    second = word(bytes + size - 8);
  } else if (size >= 4) {
    first = halfWord(bytes);
    second = halfWord(bytes + size - 4);
  } else if (size > 0) {
    const auto byteAt = [bytes](std::size_t index) { return std::uint64_t{static_cast<unsigned char>(bytes[index])}; };
    first = (byteAt(0) << 16U) | (byteAt(size / 2) << 8U) | byteAt(size - 1);
  }
  return mix(first ^ seed1 ^ state, second ^ seed2);
}

}  // namespace config_document
