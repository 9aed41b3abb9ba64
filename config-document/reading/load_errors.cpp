/*
 * Builds the load errors that quote a configuration line: lineInMessage makes the quoted form from
 * the line's first and last bytes and its size, and lineFaultError puts that form after the text
 * for the fault.
 */
#include "load_errors.h"

#include <algorithm>

#include "quoted_text.h"

namespace config_document {

std::string lineInMessage(std::string_view start, std::size_t size, std::string_view end) {
  const std::size_t lineEndSize = end.ends_with("\r\n") ? 2 : (end.ends_with('\n') ? 1 : 0);
  const std::string_view lineEnd = end.substr(end.size() - lineEndSize);
  const std::size_t textSize = size - lineEndSize;
  const std::string_view text = start.substr(0, textSize);
  if (textSize <= longestLineInMessage) return std::string(text) + std::string(lineEnd);
  std::size_t cut = 0;
  while (cut < longestLineInMessage) {
    // Without the minimum of 1, a length of 0 would leave cut unchanged and the loop would not
    // end.
    const std::size_t length = std::max<std::size_t>(utf8CharacterLength(text.substr(cut)), 1);
    // With cut at 4095, a two-byte character would reach 4097, so the text is cut at 4095.
    if (cut + length > longestLineInMessage) break;
    cut += length;
  }
  return std::string(text.substr(0, cut)) + "…[cut: " + std::to_string(textSize) + " bytes in all]" +
         std::string(lineEnd);
}

ConfigError lineFaultError(LineFault fault, const std::string& shownLine) {
  switch (fault) {
    case LineFault::delimiterNotFound: return ConfigError("key-value delimiter not found: " + shownLine);
    case LineFault::emptyKeyName: return ConfigError("empty key name: " + shownLine);
    case LineFault::unclosedKeyQuote: return ConfigError("missing closing key quote: " + shownLine);
    case LineFault::unclosedSection: break;
  }
  return ConfigError("unclosed section: " + shownLine);
}

}  // namespace config_document
