#include "config_item_reader.h"

#include "config_syntax.h"
#include "load_errors.h"
#include "multi_line_values.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace config_document {

namespace {

struct PropertyName {
  std::string_view name;
  std::string_view valueText;  // the text after the delimiter, line end included
  bool quoted;
};

ConfigError delimiterNotFound(std::string_view line) {
  return ConfigError("key-value delimiter not found: " + std::string(line));
}

ConfigResult<PropertyName> readPropertyName(std::string_view line) {
  std::string_view nameQuote;
  if (opensTripleQuotedName(line)) {
    nameQuote = tripleQuote;
  } else if (line.front() == '"') {
    nameQuote = "\"";
  } else if (line.front() == '`') {
    nameQuote = backQuote;
  } else {
    const std::size_t delimiter = keyValueDelimiters.findIn(line);
    if (delimiter == std::string_view::npos) return delimiterNotFound(line);
    if (delimiter == 0) return ConfigError("empty key name: " + std::string(line));
    return PropertyName{trimWhiteSpace(line.substr(0, delimiter)), line.substr(delimiter + 1), false};
  }
  const std::size_t close = line.find(nameQuote, nameQuote.size());
  if (close == std::string_view::npos) return ConfigError("missing closing key quote: " + std::string(line));
  // Text between the closing name quote and the delimiter is ignored.
  const std::size_t delimiter = keyValueDelimiters.findIn(line, close + nameQuote.size());
  if (delimiter == std::string_view::npos) return delimiterNotFound(line);
  const std::string_view quotedName = line.substr(nameQuote.size(), close - nameQuote.size());
  return PropertyName{trimWhiteSpace(quotedName), line.substr(delimiter + 1), true};
}

}  // namespace

ConfigResult<void> ConfigItemReader::next(ConfigItem& item, Values values) {
  while (!lines_.atEnd()) {
    const char* start = nullptr;
    const PlainLine plain = lines_.readPlainLine(start);
    switch (plain.kind) {
      case PlainLine::Kind::blank:
      case PlainLine::Kind::comment: continue;
      case PlainLine::Kind::property: readPlainProperty(start, plain, item); return {};
      case PlainLine::Kind::notPlain: break;
    }
    ConfigResult<std::string_view> line = lines_.readLine();
    if (!line.ok()) return line.error();
    const std::string_view text = trimLeadingWhiteSpace(line.value());
    if (text.empty()) continue;                  // blank line
    if (isCommentStart(text.front())) continue;  // comment line
    ConfigResult<ConfigItem> read =
        text.front() == sectionHeaderStart ? readSectionHeader(text) : readPropertyLine(text, values);
    if (!read.ok()) return read.error();
    item = read.value();
    return {};
  }
  item = ConfigItem{};
  return {};
}

// A property line that the line scanner read: what readPropertyLine gives for it, set
// field by field (a copy of a whole item just built would wait for its stores).
void ConfigItemReader::readPlainProperty(const char* line, const PlainLine& plain, ConfigItem& item) {
  item.kind = ConfigItem::Kind::property;
  item.name = std::string_view(line + plain.nameBegin, plain.nameEnd - plain.nameBegin);
  item.value = std::string_view(line + plain.valueBegin, plain.valueEnd - plain.valueBegin);
  item.numbered = false;
  item.plainName = true;
  item.plainValue = plain.valueAsItStands;
  item.builtName = false;
  item.builtValue = false;
  item.scanned = true;
}

ConfigResult<void> ConfigItemReader::seekAfterHeader(std::size_t offset) {
  nextAutoNumber_ = 1;
  return lines_.seek(offset);
}

// A "[name]" line: the name is every byte up to the last "]"; the rest is ignored.
ConfigResult<ConfigItem> ConfigItemReader::readSectionHeader(std::string_view line) {
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return ConfigError("unclosed section: " + std::string(line));
  if (close == 1) return emptySectionNameError();
  nextAutoNumber_ = 1;
  ConfigItem item;
  item.kind = ConfigItem::Kind::section;
  item.name = line.substr(1, close - 1);
  return item;
}

// A "name = value" line, line starting at its first byte after leading white space.
ConfigResult<ConfigItem> ConfigItemReader::readPropertyLine(std::string_view line, Values values) {
  ConfigResult<PropertyName> name = readPropertyName(line);
  if (!name.ok()) return name.error();
  ConfigItem item;
  item.kind = ConfigItem::Kind::property;
  item.name = name.value().name;
  if (item.name == numberedPropertyName) {
    builtName_ = std::to_string(nextAutoNumber_++);
    builtName_.insert(builtName_.begin(), numberedNameStart);
    item.name = builtName_;
    item.builtName = true;
    item.numbered = true;
  } else {
    item.plainName = !name.value().quoted;
  }
  ConfigResult<std::string_view> value = readValue(name.value().valueText, item, values);
  if (!value.ok()) return value.error();
  if (item.name.empty()) return emptyKeyNameError();
  item.value = value.value();
  return item;
}

// The value of a property from the text after its delimiter, line end included: a view
// of the line, or the reader's own text.
ConfigResult<std::string_view> ConfigItemReader::readValue(std::string_view valueText, ConfigItem& item,
                                                           Values values) {
  std::string_view text = trimLeadingWhiteSpace(valueText);
  if (text.empty()) {
    item.plainValue = true;
    return std::string_view();
  }
  std::string_view quote;
  if (opensTripleQuotedValue(text)) {
    quote = tripleQuote;
  } else if (text.starts_with(backQuote)) {
    quote = backQuote;
  }
  if (!quote.empty()) {
    if (std::optional<std::string_view> closed = quotedValueOnItsLine(text, quote)) return *closed;
    keepNameWhileReading(item);
    if (ConfigResult<void> done = readQuotedValue(lines_, text, quote, builtValue_); !done) return done.error();
    item.builtValue = true;
    return std::string_view(builtValue_);
  }
  text = trimTrailingWhiteSpace(text);
  // A final backslash continues the value, also when it ends an inline comment.
  if (text.ends_with(lineContinuation)) {
    keepNameWhileReading(item);
    ConfigResult<void> done = readContinuedValue(lines_, text.substr(0, text.size() - 1), builtValue_);
    if (!done) return done.error();
    item.builtValue = true;
    return std::string_view(builtValue_);
  }
  if (values == Values::namesOnly) return std::string_view();
  if (const std::size_t comment = commentStarts.findIn(text); comment != std::string_view::npos) {
    text = trimTrailingWhiteSpace(text.substr(0, comment));
  }
  const std::string_view unquoted = withoutSurroundingQuotes(text);
  // Written as it stands unless quotes were taken off, or it would read back otherwise:
  // a final backslash (left when an inline comment was cut after it) would continue it,
  // and three double quotes that end the file without a line end would open a quoted
  // value once a line end follows them.
  item.plainValue =
      unquoted.size() == text.size() && !unquoted.ends_with(lineContinuation) && !unquoted.starts_with(tripleQuote);
  return unquoted;
}

}  // namespace config_document
