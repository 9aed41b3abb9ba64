/*
 * Measures the white-space character at either end of a text by its UTF-8 bytes, and trims with
 * that. The trim functions take off one character per round, through the header's inline checks,
 * which call the functions here unless the end byte is plain ASCII. A length of 0 ends the loop,
 * and the result is a view into the caller's text.
 */
#include "white_space.h"

#include "config_syntax.h"

namespace config_document {

namespace {

// Whether the three bytes lead, second, last encode one of the white-space characters
// from U+1680 up.
bool isThreeByteWhiteSpace(unsigned char lead, unsigned char second, unsigned char last) {
  switch (lead) {
    case 0xE1:  // U+1680
      return second == 0x9A && last == 0x80;
    case 0xE2:
      if (second == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF;
      }
      return second == 0x81 && last == 0x9F;  // U+205F
    case 0xE3:                                // U+3000
      return second == 0x80 && last == 0x80;
    default: return false;
  }
}

// Whether the two bytes lead, last encode U+0085 or U+00A0.
bool isTwoByteWhiteSpace(unsigned char lead, unsigned char last) {
  return lead == 0xC2 && (last == 0x85 || last == 0xA0);
}

// Where char is signed, 0xC2 would be negative without the cast and match none of the lead bytes
// above.
unsigned char byteAt(std::string_view text, std::size_t index) { return static_cast<unsigned char>(text[index]); }

}  // namespace

std::size_t white_space_detail::lengthAt(std::string_view text) {
  // Reached when trimming has used up the whole text; it ends the loop before byteAt could read
  // past the end.
  if (text.empty()) return 0;
  if (isAsciiWhiteSpace(byteAt(text, 0))) return 1;
  if (text.size() >= 2 && isTwoByteWhiteSpace(byteAt(text, 0), byteAt(text, 1))) return 2;
  static_assert(longestWhiteSpace == 3);
  if (text.size() >= 3 && isThreeByteWhiteSpace(byteAt(text, 0), byteAt(text, 1), byteAt(text, 2))) return 3;
  return 0;
}

std::size_t white_space_detail::lengthBefore(std::string_view text) {
  const std::size_t size = text.size();
  if (size == 0) return 0;
  if (isAsciiWhiteSpace(byteAt(text, size - 1))) return 1;
  // After "a", the bytes 0xC2 0xA0 match here as U+00A0, so 2 comes off and "a" is left.
  if (size >= 2 && isTwoByteWhiteSpace(byteAt(text, size - 2), byteAt(text, size - 1))) return 2;
  if (size >= 3 && isThreeByteWhiteSpace(byteAt(text, size - 3), byteAt(text, size - 2), byteAt(text, size - 1))) {
    return 3;
  }
  return 0;
}

std::string_view trimLeadingWhiteSpace(std::string_view text) {
  while (const std::size_t length = whiteSpaceLengthAt(text)) text.remove_prefix(length);
  return text;
}

std::string_view trimTrailingWhiteSpace(std::string_view text) {
  while (const std::size_t length = whiteSpaceLengthBefore(text)) text.remove_suffix(length);
  return text;
}

std::string_view trimWhiteSpace(std::string_view text) { return trimTrailingWhiteSpace(trimLeadingWhiteSpace(text)); }

}  // namespace config_document
