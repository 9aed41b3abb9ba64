#pragma once

// The reference model's text: white space and quotes as reading and writing find them,
// and a line and a character as a failure's message shows them. Part of the model's one
// translation unit, reference_model.cpp.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace reference::model {

// The characters with the Unicode White_Space property, in UTF-8. A byte that is not
// part of valid UTF-8 is no white space; none of these sequences can begin inside
// another character, so they are found by their bytes alone.
inline constexpr std::string_view whiteSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

inline std::size_t spaceAtStart(std::string_view text) {
  for (const std::string_view space : whiteSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

inline std::size_t spaceAtEnd(std::string_view text) {
  for (const std::string_view space : whiteSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

inline std::string_view trimStart(std::string_view text) {
  while (const std::size_t size = spaceAtStart(text)) text.remove_prefix(size);
  return text;
}

inline std::string_view trim(std::string_view text) {
  text = trimStart(text);
  while (const std::size_t size = spaceAtEnd(text)) text.remove_suffix(size);
  return text;
}

inline bool spaceAtEitherEnd(std::string_view text) { return spaceAtStart(text) > 0 || spaceAtEnd(text) > 0; }

inline bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether a line of text other than its last holds part.
inline bool aLineBeforeTheLastHolds(std::string_view text, std::string_view part) {
  const std::size_t lastLine = text.rfind('\n');
  return lastLine != std::string_view::npos && holds(text.substr(0, lastLine), part);
}

// The value without the one pair of quotes that reading removes from a plain value: a
// pair of single quotes around it with no other single quote, else the same with double
// quotes.
inline std::string_view withoutSurroundingQuotes(std::string_view value) {
  for (const char quote : {'\'', '"'}) {
    if (value.size() >= 2 && value.front() == quote && value.back() == quote &&
        std::count(value.begin(), value.end(), quote) == 2) {
      return value.substr(1, value.size() - 2);
    }
  }
  return value;
}

// The length of the UTF-8 character at text and its code point, or 0 when the bytes
// there are not one.
inline std::size_t characterAt(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0U) != 0x80U) return 0;
    codePoint = (codePoint << 6U) | (byte(index) & 0x3FU);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// The characters outside ASCII that are not printable, of those the tests use: the C1
// controls, the space separators, the line and paragraph separators and the format
// characters near them.
inline bool printable(char32_t codePoint) {
  constexpr std::pair<char32_t, char32_t> unprintable[] = {{0x80, 0xA0},     {0xAD, 0xAD},     {0x1680, 0x1680},
                                                           {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064},
                                                           {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
  return std::none_of(std::begin(unprintable), std::end(unprintable),
                      [&](const auto& range) { return codePoint >= range.first && codePoint <= range.second; });
}

// A line as a failure's message shows it: whole up to 4096 bytes before its line end;
// a longer one as its first 4096 bytes, less a character that would go past them (a byte
// that begins none counts as one), then "…[cut: N bytes in all]" with N its length
// without the line end, then the line end.
inline std::string shown(std::string_view line) {
  const std::string_view end = line.ends_with("\r\n") ? "\r\n" : (line.ends_with('\n') ? "\n" : "");
  const std::string_view text = line.substr(0, line.size() - end.size());
  if (text.size() <= 4096) return std::string(line);
  std::size_t cut = 0;
  for (;;) {
    char32_t codePoint = 0;
    const std::size_t length = std::max<std::size_t>(characterAt(text.substr(cut), codePoint), 1);
    if (cut + length > 4096) break;
    cut += length;
  }
  return std::string(text.substr(0, cut)) + "…[cut: " + std::to_string(text.size()) + " bytes in all]" +
         std::string(end);
}

inline std::string hexadecimal(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace reference::model
