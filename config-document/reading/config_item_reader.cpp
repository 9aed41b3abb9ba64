#include "config_item_reader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "config_syntax.h"
#include "line_meaning.h"
#include "load_errors.h"
#include "long_line_faults.h"
#include "long_values.h"
#include "multi_line_values.h"
#include "plain_values.h"
#include "white_space.h"

namespace config_document {

namespace {

struct PropertyName {
  std::string_view name;
  std::string_view valueText;  // the text after the delimiter, line end included
  bool quoted;
};

ConfigError lineFault(LineFault fault, std::string_view line) { return lineFaultError(fault, lineInMessage(line)); }

// The name of a property line whose name is quoted (LineMeaning::Kind::quotedName), line
// starting at its opening quote.
ConfigResult<PropertyName> readQuotedPropertyName(std::string_view line) {
  const std::string_view nameQuote = openingNameQuote(line);
  const std::size_t close = line.find(nameQuote, nameQuote.size());
  if (close == std::string_view::npos) return lineFault(LineFault::unclosedKeyQuote, line);
  // Text between the closing name quote and the delimiter is ignored.
  const std::size_t delimiter = keyValueDelimiters.findIn(line, close + nameQuote.size());
  if (delimiter == std::string_view::npos) return lineFault(LineFault::delimiterNotFound, line);
  const std::string_view quotedName = line.substr(nameQuote.size(), close - nameQuote.size());
  return PropertyName{trimWhiteSpace(quotedName), line.substr(delimiter + 1), true};
}

// The name of a property line and the text after its delimiter, from what the line means
// (a property, a quoted name, or a fault).
ConfigResult<PropertyName> readPropertyName(std::string_view line, const LineMeaning& meaning) {
  switch (meaning.kind) {
    case LineMeaning::Kind::property:
      return PropertyName{line.substr(meaning.nameBegin, meaning.nameEnd - meaning.nameBegin),
                          line.substr(meaning.valueText), false};
    case LineMeaning::Kind::quotedName: return readQuotedPropertyName(line.substr(meaning.first));
    default: return lineFault(meaning.fault, line.substr(meaning.first));
  }
}

// A line given in part holds at least this many bytes of a value's text, or is read whole.
constexpr std::size_t longLineMargin = 2 * standInEdge;

// A value that stands on a long line is left in the file when it is at least this long;
// a shorter one (cut by a long comment) is read.
constexpr std::size_t shortestValueInFile = 64;

}  // namespace

ConfigResult<void> ConfigItemReader::next(ConfigItem& item, Values values) {
  while (!lines_.atEnd()) {
    const char* start = nullptr;
    const PlainLine plain = lines_.readPlainLine(start);
    switch (plain.kind) {
      case PlainLine::Kind::blank:
      case PlainLine::Kind::comment: continue;
      case PlainLine::Kind::header: readPlainHeader(start, plain, item); return {};
      case PlainLine::Kind::property: readPlainProperty(start, plain, item); return {};
      case PlainLine::Kind::notPlain: break;
    }
    bool itemRead = false;
    ConfigResult<std::string_view> line = readLine(values, item, itemRead);
    if (!line.ok()) return located(line.error());
    if (itemRead) return {};
    const LineMeaning meaning = lineMeaning(TextLine(line.value()));
    if (meaning.kind == LineMeaning::Kind::blank || meaning.kind == LineMeaning::Kind::comment) continue;
    if (meaning.kind == LineMeaning::Kind::fault) {
      return located(lineFault(meaning.fault, line.value().substr(meaning.first)));
    }
    ConfigResult<ConfigItem> read = meaning.kind == LineMeaning::Kind::header
                                        ? readSectionHeader(line.value(), meaning)
                                        : readPropertyLine(line.value(), meaning, values);
    if (!read.ok()) return located(read.error());
    item = read.value();
    return {};
  }
  item = ConfigItem{};
  return {};
}

// The next line, for next(); a long line that the line source gives in part is read here
// where it can be (itemRead, a failure, or passed over and the next line given), and else
// read whole.
ConfigResult<std::string_view> ConfigItemReader::readLine(Values values, ConfigItem& item, bool& itemRead) {
  for (;;) {
    const Mark lineStart = mark();
    lineStart_ = lineStart.offset;
    ConfigResult<ConfigLineSource::LineStart> line = lines_.readLineOrStart();
    if (!line.ok()) return line.error();
    if (line.value().whole) return line.value().text;
    ConfigResult<LongLine> read = readLongLine(line.value().text, lineStart, item, values);
    if (!read.ok()) return read.error();
    switch (read.value()) {
      case LongLine::item: itemRead = true; return std::string_view();
      case LongLine::passedOver: continue;
      case LongLine::readWhole: break;
    }
    if (ConfigResult<void> done = seek(lineStart); !done) return done.error();
    return lines_.readLine();
  }
}

// A failure of the line read last (readLine), which a syntax error gives the number of.
ConfigError ConfigItemReader::located(const ConfigError& error) const {
  if (error.kind() != ConfigError::Kind::syntax) return error;
  return ConfigError(error.message(), error.kind(), error.step(), error.systemError(), lines_.lineNumberAt(lineStart_));
}

// A line longer than the line source's buffer, from its start. A header or property line
// that fails with a message that quotes it gives that failure, found in one pass over the
// line. Where values are not all read: a comment line is passed over; a property with a
// plain value is read in one pass over the line, its value left in the file (or read
// where it is short, or left empty where only names are wanted). Any other line, or one
// whose reading depends on more than the pass finds, is left to be read whole.
ConfigResult<ConfigItemReader::LongLine> ConfigItemReader::readLongLine(std::string_view start, const Mark& lineStart,
                                                                        ConfigItem& item, Values values) {
  const std::string_view text = trimLeadingWhiteSpace(start);
  if (text.size() < longLineMargin) return LongLine::readWhole;
  if (isCommentStart(text.front())) {
    if (values == Values::read) return LongLine::readWhole;
    if (ConfigResult<void> done = lines_.passOverRestOfLine([](std::string_view) {}); !done) return done.error();
    return LongLine::passedOver;
  }
  if (LongLineFaults faults(text); faults.mayFail()) return failureOfLongLine(faults);
  if (values == Values::read || text.front() == sectionHeaderStart) return LongLine::readWhole;
  ConfigResult<PropertyName> name = readPropertyName(text, lineMeaning(TextLine(text)));
  if (!name.ok() || name.value().name.empty()) return LongLine::readWhole;
  const std::string_view valueText = trimLeadingWhiteSpace(name.value().valueText);
  if (valueText.size() < longLineMargin || !openingValueQuote(valueText).empty()) return LongLine::readWhole;
  item = ConfigItem{};
  item.kind = ConfigItem::Kind::property;
  setPropertyName(name.value().name, name.value().quoted, item);
  keepNameWhileReading(item);
  const std::size_t offset = lineStart.offset + static_cast<std::size_t>(valueText.data() - start.data());
  std::array<char, standInEdge> head{};
  std::copy_n(valueText.data(), head.size(), head.data());
  LongValueScan scan;
  scan.add(valueText);
  if (ConfigResult<void> done = lines_.passOverRestOfLine([&scan](std::string_view piece) { scan.add(piece); });
      !done) {
    return done.error();
  }
  const ValueTextInFile inFile(lines_, offset, scan);
  const std::optional<PlainValueEnd> end = plainValueEnd(inFile, values != Values::namesOnly);
  if (!end || end->continued) return LongLine::readWhole;
  if (values == Values::namesOnly) return LongLine::item;
  if (end->end < shortestValueInFile) {
    builtValue_.resize(end->end);
    if (ConfigResult<void> done = lines_.readAt(offset, builtValue_.data(), end->end); !done) return done.error();
    item.value = unquotedPlainValue(builtValue_, item.plainValue);
    item.builtValue = true;
    return LongLine::item;
  }
  std::optional<std::string> standIn = standInText(lines_, offset, {head.data(), head.size()}, scan, end->end);
  if (!standIn) return LongLine::readWhole;
  standIn_ = *std::move(standIn);
  item.value = unquotedPlainValue(standIn_, item.plainValue);
  const std::size_t quotes = standIn_.size() - item.value.size();  // 0 or 2
  item.valueInFile = true;
  item.inFile = {offset + quotes / 2, end->end - quotes};
  return LongLine::item;
}

// A line that may fail (see LongLineFaults), passed over to its end: its failure, or
// else readWhole.
ConfigResult<ConfigItemReader::LongLine> ConfigItemReader::failureOfLongLine(LongLineFaults& faults) {
  ConfigResult<void> done = lines_.passOverRestOfLine([&faults](std::string_view piece) { faults.add(piece); });
  if (!done) return done.error();
  if (std::optional<ConfigError> failure = faults.failure(!lines_.atEnd())) return *std::move(failure);
  return LongLine::readWhole;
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
  item.valueInFile = false;
}

// A section header that the line scanner read: what readSectionHeader gives for it.
void ConfigItemReader::readPlainHeader(const char* line, const PlainLine& plain, ConfigItem& item) {
  nextAutoNumber_ = 1;
  item = ConfigItem{};
  item.kind = ConfigItem::Kind::section;
  item.name = std::string_view(line + plain.nameBegin, plain.nameEnd - plain.nameBegin);
}

ConfigResult<void> ConfigItemReader::seekAfterHeader(std::size_t offset) {
  nextAutoNumber_ = 1;
  return lines_.seek(offset);
}

// A "[name]" line.
ConfigResult<ConfigItem> ConfigItemReader::readSectionHeader(std::string_view line, const LineMeaning& meaning) {
  if (meaning.nameBegin == meaning.nameEnd) return emptySectionNameError();
  nextAutoNumber_ = 1;
  ConfigItem item;
  item.kind = ConfigItem::Kind::section;
  item.name = line.substr(meaning.nameBegin, meaning.nameEnd - meaning.nameBegin);
  return item;
}

// A "name = value" line, as meaning reads it.
ConfigResult<ConfigItem> ConfigItemReader::readPropertyLine(std::string_view line, const LineMeaning& meaning,
                                                            Values values) {
  ConfigResult<PropertyName> name = readPropertyName(line, meaning);
  if (!name.ok()) return name.error();
  ConfigItem item;
  item.kind = ConfigItem::Kind::property;
  setPropertyName(name.value().name, name.value().quoted, item);
  ConfigResult<std::string_view> value = readValue(name.value().valueText, item, values);
  if (!value.ok()) return value.error();
  if (item.name.empty()) return emptyKeyNameError();
  item.value = value.value();
  return item;
}

// A "-" name is numbered.
void ConfigItemReader::setPropertyName(std::string_view name, bool quoted, ConfigItem& item) {
  item.name = name;
  if (item.name == numberedPropertyName) {
    builtName_ = std::to_string(nextAutoNumber_++);
    builtName_.insert(builtName_.begin(), numberedNameStart);
    item.name = builtName_;
    item.builtName = true;
    item.numbered = true;
  } else {
    item.plainName = !quoted;
  }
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
  if (const std::string_view quote = openingValueQuote(text); !quote.empty()) {
    if (std::optional<std::string_view> closed = quotedValueOnItsLine(text, quote)) return *closed;
    keepNameWhileReading(item);
    if (ConfigResult<void> done = readQuotedValue(lines_, text, quote, builtValue_); !done) return done.error();
    item.builtValue = true;
    return std::string_view(builtValue_);
  }
  const PlainValueEnd end = *plainValueEnd(ValueTextInMemory(text), values != Values::namesOnly);
  if (end.continued) {
    keepNameWhileReading(item);
    ConfigResult<void> done = readContinuedValue(lines_, text.substr(0, end.end), builtValue_);
    if (!done) return done.error();
    item.builtValue = true;
    return std::string_view(builtValue_);
  }
  if (values == Values::namesOnly) return std::string_view();
  return unquotedPlainValue(text.substr(0, end.end), item.plainValue);
}

}  // namespace config_document
