/*
 * Takes off at most one pair of quotes: 'a'b' stays whole, since the next quote after the first is
 * not the last byte.
 */
#include "surrounding_quotes.h"

#include "config_syntax.h"

namespace config_document {

std::string_view withoutSurroundingQuotes(std::string_view text) {
  for (const char quote : surroundingQuoteBytes) {
    if (text.size() >= 2 && text.front() == quote && text.back() == quote && text.find(quote, 1) == text.size() - 1) {
      return text.substr(1, text.size() - 2);
    }
  }
  return text;
}

}  // namespace config_document
