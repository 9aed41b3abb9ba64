#include "multi_line_values.h"

#include "quoted_text.h"
#include "white_space.h"

ConfigResult<std::string_view> readQuotedValue(ConfigLineSource& lines, std::string_view openingText,
                                               std::string_view quote, ConfigDocument& keeper) {
  const std::string_view rest = openingText.substr(quote.size());
  if (const std::size_t close = rest.rfind(quote); close != std::string_view::npos) return rest.substr(0, close);

  // The opening text lives in the line source's buffer, which the next read reuses: the
  // value starts with a copy of it, and the message can rebuild it from that copy.
  std::string value(rest);
  const std::size_t openingRestSize = rest.size();
  for (;;) {
    ConfigResult<std::string_view> line = lines.readLine();
    if (!line.ok()) return line.error();
    if (const std::size_t close = line.value().rfind(quote); close != std::string_view::npos) {
      // What follows the closing quote, a comment included, is not part of the value.
      value.append(line.value().substr(0, close));
      return keeper.keepText(std::move(value));
    }
    value.append(line.value());
    if (lines.atEnd()) {
      const std::string opening = std::string(quote) + value.substr(0, openingRestSize);
      return ConfigLoadError("missing closing key quote from " + quoteText(opening) + " to " + quoteText(line.value()));
    }
  }
}

ConfigResult<std::string_view> readContinuedValue(ConfigLineSource& lines, std::string_view head,
                                                  ConfigDocument& keeper) {
  std::string value(head);
  for (;;) {
    ConfigResult<std::string_view> line = lines.readLine();
    if (!line.ok()) return line.error();
    const std::string_view text = trimWhiteSpace(line.value());
    if (text.empty()) return keeper.keepText(std::move(value));  // a blank line or the end of input
    value.append(text);
    if (value.back() != '\\') return keeper.keepText(std::move(value));
    value.pop_back();
  }
}
