#pragma once

#include <cstddef>
#include <string_view>

namespace config_document {

// White space is every character with the Unicode White_Space property, decoded from
// UTF-8: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000. A byte that does not decode as UTF-8 is not white
// space. Every white-space character is a valid, shortest UTF-8 sequence, so matching
// those byte sequences at either end of a text decodes exactly as reading it from the
// front would.

// The longest white-space character, in bytes.
inline constexpr std::size_t longestWhiteSpace = 3;

namespace white_space_detail {
std::size_t lengthAt(std::string_view text);
std::size_t lengthBefore(std::string_view text);

// Printable ASCII other than the space neither begins nor ends a white-space character;
// most text begins and ends with it, so the full check is skipped then.
inline bool isPlainAscii(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value > 0x20 && value < 0x80;
}
}  // namespace white_space_detail

// The length in bytes of the white-space character at the start of text, or 0.
inline std::size_t whiteSpaceLengthAt(std::string_view text) {
  if (!text.empty() && white_space_detail::isPlainAscii(text.front())) return 0;
  return white_space_detail::lengthAt(text);
}

// The length in bytes of the white-space character at the end of text, or 0.
inline std::size_t whiteSpaceLengthBefore(std::string_view text) {
  if (!text.empty() && white_space_detail::isPlainAscii(text.back())) return 0;
  return white_space_detail::lengthBefore(text);
}

std::string_view trimLeadingWhiteSpace(std::string_view text);
std::string_view trimTrailingWhiteSpace(std::string_view text);
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace config_document
