#include "written_form.h"

#include <functional>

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

// The quote strings around a name or value in its written form; both empty for the
// plain form.
struct Quoting {
  std::string_view open;
  std::string_view close;

  std::size_t size() const { return open.size() + close.size(); }
};

Quoting nameQuoting(std::string_view name) {
  if (isPlainName(name)) return {};
  const std::string_view quote = nameQuote(name);
  // A name that ends with a double quote would run into closing triple quotes.
  if (quote == tripleQuote && name.ends_with('"')) return {quote, " \"\"\""};
  return {quote, quote};
}

Quoting valueQuoting(std::string_view value) {
  if (isPlainValue(value)) return {};
  const std::string_view quote = closesQuotedValue(value, tripleQuote) ? tripleQuote : backQuote;
  return {quote, quote};
}

bool beginsWithByteOrderMark(std::string_view text) {
  return text.starts_with(utf8ByteOrderMark) || text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE");
}

// The next load skips such bytes at the start of the file; a mark before them keeps them
// part of the first name.
bool needsByteOrderMark(const ConfigDocument& document) {
  const ConfigPropertyList defaultProperties = document.sections().front().properties();
  return !defaultProperties.empty() && isPlainName(defaultProperties.front().name()) &&
         beginsWithByteOrderMark(defaultProperties.front().name());
}

bool isDefaultSection(const ConfigSection& section) { return section.name() == ConfigDocument::defaultSectionName; }

// Gathers small pieces into chunks of about chunkSize bytes for flush; a piece larger
// than a chunk goes to flush on its own.
class ChunkedText {
 public:
  ChunkedText(std::size_t chunkSize, const std::function<void(std::string_view)>& flush)
      : chunkSize_(chunkSize), flush_(flush) {
    buffer_.reserve(chunkSize);
  }

  void append(std::string_view piece) {
    if (buffer_.size() + piece.size() <= chunkSize_) {
      buffer_.append(piece);
      return;
    }
    finish();
    if (piece.size() >= chunkSize_) {
      flush_(piece);
    } else {
      buffer_.append(piece);
    }
  }

  void finish() {
    if (!buffer_.empty()) flush_(buffer_);
    buffer_.clear();
  }

 private:
  std::size_t chunkSize_;
  const std::function<void(std::string_view)>& flush_;
  std::string buffer_;
};

}  // namespace

std::size_t configTextSize(const ConfigDocument& document) {
  std::size_t size = needsByteOrderMark(document) ? utf8ByteOrderMark.size() : 0;
  for (const ConfigSection& section : document.sections()) {
    if (!isDefaultSection(section)) size += section.name().size() + 3;  // "[name]\n"
    for (const ConfigProperty& property : section.properties()) {
      size += nameQuoting(property.name()).size() + property.name().size() + 1 +
              valueQuoting(property.value()).size() + property.value().size() + 1;
    }
    size += 1;
  }
  return size;
}

void writeConfigText(const ConfigDocument& document, std::size_t chunkSize,
                     const std::function<void(std::string_view)>& flush) {
  ChunkedText text(chunkSize, flush);
  if (needsByteOrderMark(document)) text.append(utf8ByteOrderMark);
  for (const ConfigSection& section : document.sections()) {
    if (!isDefaultSection(section)) {
      text.append("[");
      text.append(section.name());
      text.append("]\n");
    }
    for (const ConfigProperty& property : section.properties()) {
      const Quoting name = nameQuoting(property.name());
      const Quoting value = valueQuoting(property.value());
      text.append(name.open);
      text.append(property.name());
      text.append(name.close);
      text.append("=");
      text.append(value.open);
      text.append(property.value());
      text.append(value.close);
      text.append("\n");
    }
    text.append("\n");
  }
  text.finish();
}

std::string formatConfigText(const ConfigDocument& document) {
  std::string text;
  text.reserve(configTextSize(document));
  constexpr std::size_t chunkSize = std::size_t{64} * 1024;
  writeConfigText(document, chunkSize, [&](std::string_view chunk) { text.append(chunk); });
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
