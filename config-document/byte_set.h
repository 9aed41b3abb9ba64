#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace config_document {

// A small set of bytes that finds its first member in a text: one table lookup per byte
// in a short text, and one memchr per member in a long one, where
// std::string_view::find_first_of searches the set once for every byte.
class ByteSet {
 public:
  explicit constexpr ByteSet(std::string_view members) : members_(members) {
    for (const char member : members) contains_[static_cast<unsigned char>(member)] = true;
  }

  constexpr bool contains(char byte) const { return contains_[static_cast<unsigned char>(byte)]; }

  // The index of the first byte of text from index from on that is in the set, or npos.
  std::size_t findIn(std::string_view text, std::size_t from = 0) const {
    constexpr std::size_t longText = 256;
    if (from >= text.size()) return std::string_view::npos;
    if (text.size() - from < longText) {
      for (std::size_t index = from; index < text.size(); ++index) {
        if (contains(text[index])) return index;
      }
      return std::string_view::npos;
    }
    // Each member narrows the range that the next one needs to search.
    std::size_t end = text.size();
    for (const char member : members_) {
      if (const void* found = std::memchr(text.data() + from, member, end - from)) {
        end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      }
    }
    return end == text.size() ? std::string_view::npos : end;
  }

 private:
  std::string_view members_;
  std::array<bool, 256> contains_{};
};

}  // namespace config_document
