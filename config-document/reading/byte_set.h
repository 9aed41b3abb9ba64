#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "little_endian.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace config_document {

// A small set of bytes that finds its first member in a text: a word at a time in a short
// text; in a long one, one pass that compares every member (x86-64) or one memchr per
// member, where std::string_view::find_first_of searches the set once for every byte.
class ByteSet {
 public:
  // Precondition: at most four members.
  explicit constexpr ByteSet(std::string_view members) : members_(members), memberCount_(members.size()) {
    for (std::size_t index = 0; index < members.size(); ++index) {
      contains_[static_cast<unsigned char>(members[index])] = true;
      broadcast_[index] = 0x0101010101010101U * static_cast<unsigned char>(members[index]);
    }
  }

  constexpr bool contains(char byte) const { return contains_[static_cast<unsigned char>(byte)]; }

  // The index of the first byte of text from index from on that is in the set, or npos.
  // Inlined at every call, where the set is most often known when compiling: a search
  // with the set folded in is much quicker than one that reads it.
  [[gnu::always_inline]] std::size_t findIn(std::string_view text, std::size_t from = 0) const {
    constexpr std::size_t longText = 256;
    if (from >= text.size()) return std::string_view::npos;
    if (text.size() - from < longText) return findInShort(text, from);
#if defined(__x86_64__)
    return findInLong(text, from);
#else
    // Each member narrows the range that the next one needs to search.
    std::size_t end = text.size();
    for (const char member : members_) {
      if (const void* found = std::memchr(text.data() + from, member, end - from)) {
        end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      }
    }
    return end == text.size() ? std::string_view::npos : end;
#endif
  }

 private:
#if defined(__x86_64__)
  // Every member compared in one pass over the text: a long text is seldom in the cache,
  // and one pass reads it once where a search per member would read it once a member.
  // Sixteen bytes at a time, with one test for the marks of four such loads.
  std::size_t findInLong(std::string_view text, std::size_t from) const {
    __m128i members[4];
    for (std::size_t member = 0; member < 4; ++member) {
      // Unused members repeat the first, which changes nothing.
      members[member] = _mm_set1_epi8(members_[member < memberCount_ ? member : 0]);
    }
    const auto marks = [&members](const char* bytes) {
      const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(loaded, members[0]), _mm_cmpeq_epi8(loaded, members[1])),
                          _mm_or_si128(_mm_cmpeq_epi8(loaded, members[2]), _mm_cmpeq_epi8(loaded, members[3])));
    };
    const auto firstMark = [](__m128i found) {
      return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(found))));
    };
    std::size_t index = from;
    for (; index + 64 <= text.size(); index += 64) {
      const char* bytes = text.data() + index;
      const __m128i first = marks(bytes);
      const __m128i second = marks(bytes + 16);
      const __m128i third = marks(bytes + 32);
      const __m128i fourth = marks(bytes + 48);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth))) == 0) continue;
      if (_mm_movemask_epi8(first) != 0) return index + firstMark(first);
      if (_mm_movemask_epi8(second) != 0) return index + 16 + firstMark(second);
      if (_mm_movemask_epi8(third) != 0) return index + 32 + firstMark(third);
      return index + 48 + firstMark(fourth);
    }
    for (; index + 16 <= text.size(); index += 16) {
      if (const __m128i found = marks(text.data() + index); _mm_movemask_epi8(found) != 0) {
        return index + firstMark(found);
      }
    }
    return index < text.size() ? findInShort(text, index) : std::string_view::npos;
  }
#endif

  // Eight bytes at a time: a word holds a member where the word, with each of its bytes
  // compared to the member, has a zero byte (the usual test for a zero byte in a word,
  // whose lowest mark is always a true one: the word is loaded with its first byte lowest
  // on every machine, since a false mark may stand above a true one).
  std::size_t findInShort(std::string_view text, std::size_t from) const {
    constexpr std::uint64_t ones = 0x0101010101010101U;
    constexpr std::uint64_t highs = 0x8080808080808080U;
    std::size_t index = from;
    for (; index + sizeof(std::uint64_t) <= text.size(); index += sizeof(std::uint64_t)) {
      const std::uint64_t word = loadLittleEndian(text.data() + index);
      std::uint64_t found = 0;
      for (std::size_t member = 0; member < memberCount_; ++member) {
        const std::uint64_t compared = word ^ broadcast_[member];
        found |= (compared - ones) & ~compared & highs;
      }
      if (found != 0) return index + static_cast<std::size_t>(std::countr_zero(found)) / 8;
    }
    for (; index < text.size(); ++index) {
      if (contains(text[index])) return index;
    }
    return std::string_view::npos;
  }

  std::string_view members_;
  std::size_t memberCount_;
  std::array<std::uint64_t, 4> broadcast_{};  // each member in every byte
  std::array<bool, 256> contains_{};
};

}  // namespace config_document
