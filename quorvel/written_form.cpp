#include "written_form.h"

#include "multi_line_values.h"
#include "quoted_text.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace {

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

bool hasWhiteSpaceAtEitherEnd(std::string_view text) {
  return whiteSpaceLengthAt(text) > 0 || whiteSpaceLengthBefore(text) > 0;
}

// Whether the line "name=..." gives back exactly this name.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "-" && std::string_view("#;[\"`").find(name.front()) == std::string_view::npos &&
         name.find_first_of("=:\n") == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(name);
}

// Whether the line "...=value" gives back exactly this value.
bool isPlainValue(std::string_view value) {
  return value.find_first_of("\n#;") == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(value) &&
         !value.ends_with('\\') && !value.starts_with(tripleQuote) && !value.starts_with(backQuote) &&
         withoutSurroundingQuotes(value).size() == value.size();
}

// Whether quote closes a quoted value holding text: the value is closed on the first
// line that holds the quote, so no line of text but the last may hold it.
bool closesQuotedValue(std::string_view text, std::string_view quote) {
  const std::size_t lastLineStart = text.rfind('\n');
  return lastLineStart == std::string_view::npos || text.substr(0, lastLineStart).find(quote) == std::string_view::npos;
}

// The quote string for a name outside the plain form, or empty text when none fits.
// Quoted names are closed at the first occurrence of their quote and trimmed.
std::string_view nameQuote(std::string_view name) {
  if (name.find('"') == std::string_view::npos) return "\"";
  if (name.find('`') == std::string_view::npos) return backQuote;
  if (name.find(tripleQuote) == std::string_view::npos) return tripleQuote;
  return {};
}

void appendName(std::string& text, std::string_view name) {
  if (isPlainName(name)) {
    text.append(name);
    return;
  }
  const std::string_view quote = nameQuote(name);
  text.append(quote).append(name);
  // A name that ends with a double quote would run into closing triple quotes.
  if (quote == tripleQuote && name.ends_with('"')) text.push_back(' ');
  text.append(quote);
}

void appendValue(std::string& text, std::string_view value) {
  if (isPlainValue(value)) {
    text.append(value);
    return;
  }
  const std::string_view quote = closesQuotedValue(value, tripleQuote) ? tripleQuote : backQuote;
  text.append(quote).append(value).append(quote);
}

bool beginsWithByteOrderMark(std::string_view text) {
  return text.starts_with(utf8ByteOrderMark) || text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE");
}

}  // namespace

std::string formatConfigText(const ConfigDocument& document) {
  std::string text;
  // The next load skips such bytes at the start of the file; a mark before them keeps
  // them part of the first name.
  const auto& defaultProperties = document.sections().front().properties();
  if (!defaultProperties.empty() && isPlainName(defaultProperties.front().name()) &&
      beginsWithByteOrderMark(defaultProperties.front().name())) {
    text.append(utf8ByteOrderMark);
  }
  for (const ConfigSection& section : document.sections()) {
    if (section.name() != ConfigDocument::defaultSectionName) text.append("[").append(section.name()).append("]\n");
    for (const ConfigProperty& property : section.properties()) {
      appendName(text, property.name());
      text.push_back('=');
      appendValue(text, property.value());
      text.push_back('\n');
    }
    text.push_back('\n');
  }
  return text;
}

std::optional<std::string> unwritableSectionName(std::string_view name) {
  if (name.find('\n') != std::string_view::npos) return "section name " + quoteText(name) + " holds a line feed";
  return std::nullopt;
}

std::optional<std::string> unwritablePropertyName(std::string_view name) {
  const auto refuse = [&](std::string_view why) { return "property name " + quoteText(name) + " " + std::string(why); };
  if (name.empty()) return std::string("empty property name");
  if (name == "-") return refuse("is read back as a numbered name");
  if (name.find('\n') != std::string_view::npos) return refuse("holds a line feed");
  if (hasWhiteSpaceAtEitherEnd(name)) return refuse("begins or ends with white space");
  if (!isPlainName(name) && nameQuote(name).empty()) {
    return refuse("holds a double quote, a back quote and three double quotes in a row");
  }
  return std::nullopt;
}

std::optional<std::string> unwritableValue(std::string_view value) {
  if (closesQuotedValue(value, tripleQuote) || closesQuotedValue(value, backQuote)) return std::nullopt;
  return "value " + quoteText(value) + " holds three double quotes and a back quote on lines before its last";
}

bool isWritableDocument(const ConfigDocument& document) {
  for (const ConfigSection& section : document.sections()) {
    if (unwritableSectionName(section.name())) return false;
    for (const ConfigProperty& property : section.properties()) {
      if (unwritablePropertyName(property.name()) || unwritableValue(property.value())) return false;
    }
  }
  return true;
}
