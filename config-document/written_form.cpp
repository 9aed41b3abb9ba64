#include "config-document/written_form.h"

#include <cstdint>
#include <functional>

#include "byte_set.h"
#include "config-document/chunked_text.h"
#include "config_syntax.h"
#include "quoted_text.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace config_document {

namespace {

constexpr ByteSet notInPlainName("=:\n");
constexpr ByteSet notInPlainValue("\n#;");

bool hasWhiteSpaceAtEitherEnd(std::string_view text) {
  return whiteSpaceLengthAt(text) > 0 || whiteSpaceLengthBefore(text) > 0;
}

// Whether the line "name=..." gives back exactly this name.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "-" && std::string_view("#;[\"`").find(name.front()) == std::string_view::npos &&
         notInPlainName.findIn(name) == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(name);
}

// Whether the line "...=value" gives back exactly this value.
bool isPlainValue(std::string_view value) {
  return notInPlainValue.findIn(value) == std::string_view::npos && !hasWhiteSpaceAtEitherEnd(value) &&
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

// How a name or value is written: plain, or between which quote strings.
enum class Quoting : std::uint8_t { plain, doubleQuote, backQuote, tripleQuote, tripleQuoteAfterSpace };

std::string_view openingQuote(Quoting quoting) {
  switch (quoting) {
    case Quoting::plain: return {};
    case Quoting::doubleQuote: return "\"";
    case Quoting::backQuote: return backQuote;
    case Quoting::tripleQuote:
    case Quoting::tripleQuoteAfterSpace: return tripleQuote;
  }
  return {};
}

std::string_view closingQuote(Quoting quoting) {
  // A name that ends with a double quote would run into closing triple quotes.
  return quoting == Quoting::tripleQuoteAfterSpace ? " \"\"\"" : openingQuote(quoting);
}

Quoting nameQuoting(std::string_view name) {
  if (isPlainName(name)) return Quoting::plain;
  const std::string_view quote = nameQuote(name);
  if (quote == "\"") return Quoting::doubleQuote;
  if (quote == backQuote) return Quoting::backQuote;
  return name.ends_with('"') ? Quoting::tripleQuoteAfterSpace : Quoting::tripleQuote;
}

Quoting valueQuoting(std::string_view value) {
  if (isPlainValue(value)) return Quoting::plain;
  return closesQuotedValue(value, tripleQuote) ? Quoting::tripleQuote : Quoting::backQuote;
}

std::size_t quotesSize(Quoting quoting) { return openingQuote(quoting).size() + closingQuote(quoting).size(); }

// The next load skips such bytes at the start of the file; a mark before them keeps them
// part of the first name.
bool needsByteOrderMark(const ConfigDocument& document) {
  const ConfigPropertyList defaultProperties = document.sections().front().properties();
  return !defaultProperties.empty() && isPlainName(defaultProperties.front().name()) &&
         byteOrderMarkLength(defaultProperties.front().name()) > 0;
}

bool isDefaultSection(const ConfigSection& section) { return section.name() == ConfigDocument::defaultSectionName; }

}  // namespace

ConfigWrittenForm::ConfigWrittenForm(const ConfigDocument& document)
    : document_(document), byteOrderMark_(needsByteOrderMark(document)) {
  size_ = byteOrderMark_ ? utf8ByteOrderMark.size() : 0;
  for (const ConfigSection& section : document.sections()) {
    if (!isDefaultSection(section)) size_ += section.name().size() + 3;  // "[name]\n"
    for (const ConfigProperty& property : section.properties()) {
      const Quoting name = nameQuoting(property.name());
      const Quoting value = valueQuoting(property.value());
      quotings_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(name) | static_cast<unsigned>(value) << 4U));
      size_ += quotesSize(name) + property.name().size() + 1 + quotesSize(value) + property.value().size() + 1;
    }
    size_ += 1;
  }
}

void ConfigWrittenForm::write(std::size_t chunkSize, const std::function<void(std::string_view)>& flush) const {
  ChunkedText text(chunkSize, flush);
  if (byteOrderMark_) text.append(utf8ByteOrderMark);
  auto quoting = quotings_.begin();
  for (const ConfigSection& section : document_.sections()) {
    if (!isDefaultSection(section)) {
      text.append("[");
      text.append(section.name());
      text.append("]\n");
    }
    for (const ConfigProperty& property : section.properties()) {
      const auto name = static_cast<Quoting>(*quoting & 0x0FU);
      const auto value = static_cast<Quoting>(*quoting >> 4U);
      ++quoting;
      text.append(openingQuote(name));
      text.append(property.name());
      text.append(closingQuote(name));
      text.append("=");
      text.append(openingQuote(value));
      text.append(property.value());
      text.append(closingQuote(value));
      text.append("\n");
    }
    text.append("\n");
  }
  text.finish();
}

std::string formatConfigText(const ConfigDocument& document) {
  const ConfigWrittenForm form(document);
  std::string text;
  text.reserve(form.size());
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  form.write(chunkSize, [&](std::string_view chunk) { text.append(chunk); });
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

}  // namespace config_document
