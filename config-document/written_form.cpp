/*
 * Plans the written form of a configuration document first and writes it afterwards. Planning
 * refuses a document that cannot be carried, then chooses the quotes of each name and value and
 * adds up the size of the text. Writing walks the same sections and properties again and takes the
 * stored choices in that order, so both passes have to agree on order and on every byte counted.
 */
#include "config-document/written_form.h"

#include <cstdint>
#include <functional>
#include <utility>

#include "chunked_text.h"
#include "config_syntax.h"
#include "quoted_text.h"
#include "written_lines.h"

namespace config_document {

using support::ChunkedText;

namespace {

// Only the first property of the first section matters, since that section has no header and its
// first name opens the text. With no properties there, the text opens with the section's closing
// line feed, and front() would have no element to give.
bool needsByteOrderMark(const ConfigDocument& document) {
  const ConfigPropertyList defaultProperties = document.sections().front().properties();
  return !defaultProperties.empty() && needsByteOrderMarkBefore(defaultProperties.front().name());
}

bool isDefaultSection(const ConfigSection& section) { return section.name() == ConfigDocument::defaultSectionName; }

}  // namespace

ConfigWrittenForm::ConfigWrittenForm(const ConfigDocument& document)
    : document_(document), byteOrderMark_(needsByteOrderMark(document)) {
  size_ = byteOrderMark_ ? utf8ByteOrderMark.size() : 0;
  for (const ConfigSection& section : document.sections()) {
    if (!isDefaultSection(section)) size_ += sectionHeaderSize(section.name());
    for (const ConfigProperty& property : section.properties()) {
      const Quoting name = nameQuoting(property.name());
      const Quoting value = valueQuoting(property.value());
      // One byte holds both choices, the name's in the low four bits and the value's in the high
      // four: a plain name (0) with a value in triple quotes (3) gives 0x30. Quoting must
      // therefore stay below 16 enumerators.
      quotings_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(name) | static_cast<unsigned>(value) << 4U));
      size_ += propertyLineSize(property.name(), property.value(), name, value);
    }
    // Counts the line feed that write() puts after each section, the default one and empty ones
    // included.
    size_ += 1;
  }
}

void ConfigWrittenForm::write(std::size_t chunkSize, const std::function<void(std::string_view)>& flush) const {
  ChunkedText text(chunkSize, flush);
  if (byteOrderMark_) text.append(utf8ByteOrderMark);
  // Moves on once per property, never per section, to stay in step with the order in which the
  // constructor stored the bytes.
  auto quoting = quotings_.begin();
  for (const ConfigSection& section : document_.sections()) {
    if (!isDefaultSection(section)) appendSectionHeader(text, section.name());
    for (const ConfigProperty& property : section.properties()) {
      appendPropertyLine(text, property.name(), property.value(), static_cast<Quoting>(*quoting & 0x0FU),
                         static_cast<Quoting>(*quoting >> 4U));
      ++quoting;
    }
    text.append("\n");
  }
  text.finish();
}

// The check has to precede the constructor, which reports nothing: for a name that no quote fits,
// nameQuoting still answers triple quotes, and for such a value valueQuoting answers back quotes,
// so the text would not read back as the same document.
ConfigResult<ConfigWrittenForm> ConfigWrittenForm::plan(const ConfigDocument& document) {
  if (std::optional<std::string> reason = unwritableDocument(document)) {
    return ConfigLoadError(*std::move(reason), ConfigLoadError::Kind::unwritable);
  }
  return ConfigWrittenForm(document);
}

ConfigResult<std::string> formatConfigText(const ConfigDocument& document) {
  ConfigResult<ConfigWrittenForm> form = ConfigWrittenForm::plan(document);
  if (!form) return form.error();
  std::string text;
  // The planned size lets the chunks be appended without the string growing step by step.
  text.reserve(form.value().size());
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  form.value().write(chunkSize, [&](std::string_view chunk) { text.append(chunk); });
  return text;
}

std::optional<std::string> unwritableSectionName(std::string_view name) {
  if (name.find('\n') != std::string_view::npos) return "section name " + quoteText(name) + " holds a line feed";
  return std::nullopt;
}

// Holding all three quotes is no obstacle to a plain name: a"""` passes, while """` opens with a
// quote, cannot be plain and is refused.
std::optional<std::string> unwritablePropertyName(std::string_view name) {
  const auto refuse = [&](std::string_view why) { return "property name " + quoteText(name) + " " + std::string(why); };
  if (name.empty()) return std::string("empty property name");
  if (name == numberedPropertyName) return refuse("is read back as a numbered name");
  if (name.find('\n') != std::string_view::npos) return refuse("holds a line feed");
  if (hasWhiteSpaceAtEitherEnd(name)) return refuse("begins or ends with white space");
  if (!isPlainName(name) && nameQuote(name).empty()) {
    return refuse("holds a double quote, a back quote and three double quotes in a row");
  }
  return std::nullopt;
}

// A value without a line feed always passes, whatever quotes it holds, because only lines before
// the last can close it too early.
std::optional<std::string> unwritableValue(std::string_view value) {
  if (closesQuotedValue(value, tripleQuote) || closesQuotedValue(value, backQuote)) return std::nullopt;
  return "value " + quoteText(value) + " holds three double quotes and a back quote on lines before its last";
}

std::optional<std::string> unwritableProperty(std::string_view name, std::string_view value) {
  if (std::optional<std::string> reason = unwritablePropertyName(name)) return reason;
  return unwritableValue(value);
}

std::optional<std::string> unwritableDocument(const ConfigDocument& document) {
  for (const ConfigSection& section : document.sections()) {
    if (std::optional<std::string> reason = unwritableSectionName(section.name())) return reason;
    for (const ConfigProperty& property : section.properties()) {
      if (std::optional<std::string> reason = unwritableProperty(property.name(), property.value())) return reason;
    }
  }
  return std::nullopt;
}

}  // namespace config_document
