#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// A set of bytes that finds its first member in a text with one table lookup per byte,
// where std::string_view::find_first_of searches the set once for every byte.
class ByteSet {
 public:
  explicit constexpr ByteSet(std::string_view members) {
    for (const char member : members) contains_[static_cast<unsigned char>(member)] = true;
  }

  constexpr bool contains(char byte) const { return contains_[static_cast<unsigned char>(byte)]; }

  // The index of the first byte of text from index from on that is in the set, or npos.
  constexpr std::size_t findIn(std::string_view text, std::size_t from = 0) const {
    for (std::size_t index = from; index < text.size(); ++index) {
      if (contains(text[index])) return index;
    }
    return std::string_view::npos;
  }

 private:
  std::array<bool, 256> contains_{};
};
