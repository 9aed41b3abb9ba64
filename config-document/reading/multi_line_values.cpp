#include "multi_line_values.h"

#include "config_syntax.h"
#include "load_errors.h"
#include "quoted_text.h"
#include "white_space.h"

namespace config_document {

std::optional<std::string_view> quotedValueOnItsLine(std::string_view openingText, std::string_view quote) {
  const std::string_view rest = openingText.substr(quote.size());
  if (const std::size_t close = rest.rfind(quote); close != std::string_view::npos) return rest.substr(0, close);
  return std::nullopt;
}

ConfigResult<void> readQuotedValue(ConfigLineSource& lines, std::string_view openingText, std::string_view quote,
                                   std::string& value) {
  const std::size_t restSize = openingText.size() - quote.size();
  value.assign(openingText.substr(quote.size()));
  for (;;) {
    ConfigResult<std::string_view> line = lines.readLine();
    if (!line.ok()) return line.error();
    if (const std::size_t close = line.value().rfind(quote); close != std::string_view::npos) {
      // What follows the closing quote, a comment included, is not part of the value.
      value.append(line.value().substr(0, close));
      return {};
    }
    if (lines.atEnd()) {
      // The opening text is the quote and the start of the value.
      const std::string opening = std::string(quote) + value.substr(0, restSize);
      return ConfigError("missing closing key quote from " + quoteText(lineInMessage(opening)) + " to " +
                         quoteText(lineInMessage(line.value())));
    }
    value.append(line.value());
  }
}

ConfigResult<void> readContinuedValue(ConfigLineSource& lines, std::string_view head, std::string& value) {
  value.assign(head);
  for (;;) {
    ConfigResult<std::string_view> line = lines.readLine();
    if (!line.ok()) return line.error();
    const std::string_view text = trimWhiteSpace(line.value());
    if (text.empty()) return {};  // a blank line or the end of input
    value.append(text);
    if (value.back() != lineContinuation) return {};
    value.pop_back();
  }
}

}  // namespace config_document
