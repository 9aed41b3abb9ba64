/*
 * Turns a configuration document into text, either streamed to a sink in chunks or collected in
 * one string. Before any text is produced, the whole document is checked, section by section and
 * property by property, and the first reason against writing it comes back as an error. The checks
 * use the quoting rules of written_lines.h, so they refuse what neither a plain line nor quotes
 * can carry.
 */
#include "config-document/written_form.h"

#include <cstddef>
#include <utility>

#include "chunked_text.h"
#include "config_syntax.h"
#include "config_text_writer.h"
#include "quoted_text.h"
#include "written_lines.h"

namespace config_document {

using support::ChunkedText;

// The check runs before the writer exists, so a refused document leaves the sink without a single
// byte.
ConfigResult<void> writeConfigText(const ConfigDocument& document, ConfigTextSink& sink) {
  if (std::optional<std::string> reason = unwritableDocument(document)) {
    return ConfigError(*std::move(reason), ConfigError::Kind::unwritable, ConfigError::Step::set);
  }
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  ConfigTextWriter<ChunkedText> writer(chunkSize, [&sink](std::string_view chunk) { sink.write(chunk); });
  for (const ConfigSection& section : document.sections()) {
    const bool isDefault = section.name() == ConfigDocument::defaultSectionName;
    // The default section has no header, so its properties have to stand before the first header.
    if (!isDefault) writer.sectionHeader(section.name());
    for (const ConfigProperty& property : section.properties()) {
      writer.property(isDefault, property.name(), property.value());
    }
    writer.sectionEnd();
  }
  writer.output().finish();
  return {};
}

ConfigResult<std::string> formatConfigText(const ConfigDocument& document) {
  ConfigStringSink sink;
  if (ConfigResult<void> done = writeConfigText(document, sink); !done) return done.error();
  return sink.text();
}

std::optional<std::string> unwritableSectionName(std::string_view name) {
  if (name.find('\n') != std::string_view::npos) return "section name " + quoteText(name) + " holds a line feed";
  return std::nullopt;
}

// The empty name needs its own test: nameQuote finds no double quote in it and offers that one, so
// the last test would let it pass. White space at either end is refused even though quotes exist,
// because quoted names are trimmed.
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

// One fitting quote is enough. In a"""\nb` the part before the last line feed holds triple quotes
// but no back quote, so back quotes fit; in """x`\ny that part holds both, and the value is
// refused.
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
