#include "multi_line_values.h"

#include "document_storage.h"
#include "quoted_text.h"
#include "white_space.h"

namespace config_document {

ConfigResult<std::string_view> readQuotedValue(ConfigLineSource& lines, std::string_view openingText,
                                               std::string_view quote, ConfigDocument& keeper) {
  const std::string_view rest = openingText.substr(quote.size());
  if (const std::size_t close = rest.rfind(quote); close != std::string_view::npos) return rest.substr(0, close);

  // Lines stay valid while more are read, so the opening text is still at hand for the
  // message.
  std::string value(rest);
  for (;;) {
    ConfigResult<std::string_view> line = lines.readLine();
    if (!line.ok()) return line.error();
    if (const std::size_t close = line.value().rfind(quote); close != std::string_view::npos) {
      // What follows the closing quote, a comment included, is not part of the value.
      value.append(line.value().substr(0, close));
      return DocumentBuilder::keepText(keeper, std::move(value));
    }
    value.append(line.value());
    if (lines.atEnd()) {
      return ConfigLoadError("missing closing key quote from " + quoteText(openingText) + " to " +
                             quoteText(line.value()));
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
    if (text.empty()) return DocumentBuilder::keepText(keeper, std::move(value));  // a blank line or the end of input
    value.append(text);
    if (value.back() != '\\') return DocumentBuilder::keepText(keeper, std::move(value));
    value.pop_back();
  }
}

}  // namespace config_document
