#include "quoted_text.h"

#include "config-document/shown_text.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace config_document {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

constexpr CodePointRange printableRanges[] = {
#include "printable_ranges.inc"
};

struct DecodedCharacter {
  char32_t codePoint;
  std::size_t length;  // 0 when the first byte does not start a valid UTF-8 sequence
};

bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// Decodes the UTF-8 character at the start of text, which must not be empty. Overlong
// forms, surrogates and code points above U+10FFFF are invalid.
DecodedCharacter decodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t index = 1; index < length; ++index) {
    // Only the first continuation byte has a narrowed range.
    if (!isContinuation(byte(index), index == 1 ? low : 0x80, index == 1 ? high : 0xBF)) return {0, 0};
    codePoint = (codePoint << 6U) | (byte(index) & 0x3FU);
  }
  return {codePoint, length};
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr std::array<char, 16> hexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(hexDigits[(value >> static_cast<unsigned>(shift)) & 0xFU]);
  }
}

// The escape of an ASCII control character, or 0 when it has no letter of its own.
char controlEscapeLetter(char32_t codePoint) {
  switch (codePoint) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
  }
}

}  // namespace

bool isPrintableCodePoint(char32_t codePoint) {
  const auto* range = std::upper_bound(std::begin(printableRanges), std::end(printableRanges), codePoint,
                                       [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return range != std::begin(printableRanges) && codePoint <= std::prev(range)->last;
}

std::size_t utf8CharacterLength(std::string_view text) { return decodeUtf8(text).length; }

namespace {

// Appends the escape of a character that is not printable, or of a byte that is not
// UTF-8 (length 0, codePoint the byte).
void appendEscape(std::string& out, const DecodedCharacter& character) {
  const char32_t codePoint = character.codePoint;
  const char letter = character.length != 0 ? controlEscapeLetter(codePoint) : '\0';
  if (letter != 0) {
    out.push_back('\\');
    out.push_back(letter);
  } else if (character.length == 0 || codePoint < 0x20 || codePoint == 0x7F) {
    out += "\\x";
    appendHex(out, codePoint, 2);
  } else if (codePoint < 0x10000) {
    out += "\\u";
    appendHex(out, codePoint, 4);
  } else {
    out += "\\U";
    appendHex(out, codePoint, 8);
  }
}

// Calls each(character, bytes) for every UTF-8 character of text, and for every byte
// that is not one, with length 0 and the byte as codePoint.
template <typename Each>
void forEachCharacter(std::string_view text, Each each) {
  while (!text.empty()) {
    DecodedCharacter character = decodeUtf8(text);
    const std::size_t length = std::max<std::size_t>(character.length, 1);
    if (character.length == 0) character.codePoint = static_cast<unsigned char>(text.front());
    each(character, text.substr(0, length));
    text.remove_prefix(length);
  }
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  forEachCharacter(text, [&](const DecodedCharacter& character, std::string_view bytes) {
    if (character.length != 0 && (character.codePoint == '"' || character.codePoint == '\\')) {
      out.push_back('\\');
      out.append(bytes);
    } else if (character.length != 0 && isPrintableCodePoint(character.codePoint)) {
      out.append(bytes);
    } else {
      appendEscape(out, character);
    }
  });
  out.push_back('"');
  return out;
}

namespace {

// Whether a terminal acts on the character rather than showing it: the C0 and C1
// controls but the tab, and the bidirectional formatting controls, which reorder the
// characters around them (the marks U+061C, U+200E and U+200F, the embeddings and
// overrides U+202A to U+202E and the isolates U+2066 to U+2069).
bool actsOnTerminal(char32_t codePoint) {
  if (codePoint < 0x20) return codePoint != '\t';
  if (codePoint < 0x7F) return false;
  if (codePoint <= 0x9F) return true;
  return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCharacter(text, [&](const DecodedCharacter& character, std::string_view bytes) {
    if (character.length == 0 || actsOnTerminal(character.codePoint)) {
      appendEscape(out, character);
    } else {
      out.append(bytes);
    }
  });
  return out;
}

}  // namespace config_document
