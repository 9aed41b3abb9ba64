#include "config-document/load_config_document.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config-document/system_error.h"
#include "config_line_source.h"
#include "config_syntax.h"
#include "document_storage.h"
#include "multi_line_values.h"
#include "surrounding_quotes.h"
#include "white_space.h"

namespace config_document {

namespace {

struct PropertyName {
  std::string_view name;
  std::string_view valueText;  // the text after the delimiter, line end included
};

// The reading state of one load: the document being filled, the current section and the
// counter that numbers the properties named "-" since the last section header.
class ConfigReader {
 public:
  explicit ConfigReader(ConfigLineSource& lines) : lines_(lines), document_(std::make_unique<ConfigDocument>()) {}

  ConfigResult<std::unique_ptr<ConfigDocument>> read() {
    while (!lines_.atEnd()) {
      ConfigResult<std::string_view> line = lines_.readLine();
      if (!line.ok()) return line.error();
      const std::string_view text = trimLeadingWhiteSpace(line.value());
      if (text.empty()) continue;  // blank line
      ConfigFailure failure;
      switch (text.front()) {
        case '#':
        case ';': continue;  // comment line
        case '[': failure = readSectionHeader(text); break;
        default: failure = readPropertyLine(text); break;
      }
      if (failure) return *std::move(failure);
    }
    for (PageMemory& block : lines_.takeBlocks()) DocumentBuilder::keepSource(*document_, std::move(block));
    return std::move(document_);
  }

 private:
  // A "[name]" line: the name is every byte up to the last "]"; the rest is ignored.
  ConfigFailure readSectionHeader(std::string_view line) {
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return ConfigLoadError("unclosed section: " + std::string(line));
    ConfigResult<ConfigSection*> section = DocumentBuilder::addKeptSection(*document_, line.substr(1, close - 1));
    if (!section.ok()) return section.error();
    currentSection_ = section.value();
    nextAutoNumber_ = 1;
    return std::nullopt;
  }

  // A "name = value" line, line starting at its first byte after leading white space.
  ConfigFailure readPropertyLine(std::string_view line) {
    ConfigResult<PropertyName> name = readPropertyName(line);
    if (!name.ok()) return name.error();
    std::string_view propertyName = name.value().name;
    if (propertyName == "-") {
      std::string numbered = std::to_string(nextAutoNumber_++);
      numbered.insert(numbered.begin(), '#');
      propertyName = DocumentBuilder::keepText(*document_, std::move(numbered));
    }
    ConfigResult<std::string_view> value = readValue(name.value().valueText);
    if (!value.ok()) return value.error();
    ConfigResult<ConfigProperty*> added =
        DocumentBuilder::addKeptProperty(*currentSection_, propertyName, value.value());
    if (!added.ok()) return added.error();
    return std::nullopt;
  }

  static ConfigResult<PropertyName> readPropertyName(std::string_view line) {
    std::string_view nameQuote;
    if (line.size() >= 7 && line.starts_with(tripleQuote)) {
      nameQuote = tripleQuote;
    } else if (line.front() == '"') {
      nameQuote = "\"";
    } else if (line.front() == '`') {
      nameQuote = backQuote;
    } else {
      const std::size_t delimiter = keyValueDelimiters.findIn(line);
      if (delimiter == std::string_view::npos) return delimiterNotFound(line);
      if (delimiter == 0) return ConfigLoadError("empty key name: " + std::string(line));
      return PropertyName{trimWhiteSpace(line.substr(0, delimiter)), line.substr(delimiter + 1)};
    }
    const std::size_t close = line.find(nameQuote, nameQuote.size());
    if (close == std::string_view::npos) return ConfigLoadError("missing closing key quote: " + std::string(line));
    // Text between the closing name quote and the delimiter is ignored.
    const std::size_t delimiter = keyValueDelimiters.findIn(line, close + nameQuote.size());
    if (delimiter == std::string_view::npos) return delimiterNotFound(line);
    const std::string_view quotedName = line.substr(nameQuote.size(), close - nameQuote.size());
    return PropertyName{trimWhiteSpace(quotedName), line.substr(delimiter + 1)};
  }

  static ConfigLoadError delimiterNotFound(std::string_view line) {
    return ConfigLoadError("key-value delimiter not found: " + std::string(line));
  }

  // The value of a property from the text after its delimiter, line end included.
  // The value is a view of the line, or of text that the document keeps.
  ConfigResult<std::string_view> readValue(std::string_view valueText) {
    std::string_view text = trimLeadingWhiteSpace(valueText);
    if (text.empty()) return std::string_view();
    if (text.size() > tripleQuote.size() && text.starts_with(tripleQuote)) {
      return readQuotedValue(lines_, text, tripleQuote, *document_);
    }
    if (text.starts_with(backQuote)) return readQuotedValue(lines_, text, backQuote, *document_);
    text = trimTrailingWhiteSpace(text);
    // A final backslash continues the value, also when it ends an inline comment.
    if (text.ends_with('\\')) return readContinuedValue(lines_, text.substr(0, text.size() - 1), *document_);
    if (const std::size_t comment = commentStarts.findIn(text); comment != std::string_view::npos) {
      text = trimTrailingWhiteSpace(text.substr(0, comment));
    }
    return withoutSurroundingQuotes(text);
  }

  ConfigLineSource& lines_;
  std::unique_ptr<ConfigDocument> document_;
  ConfigSection* currentSection_ = &document_->section(ConfigDocument::defaultSectionName);
  long long nextAutoNumber_ = 1;
};

// Reads the document from lines, after a byte-order mark at their start.
ConfigResult<std::unique_ptr<ConfigDocument>> readConfigDocument(ConfigLineSource& lines) {
  if (ConfigFailure failure = lines.skipByteOrderMark()) return *std::move(failure);
  return ConfigReader(lines).read();
}

// Closes a descriptor on every return.
struct ClosingDescriptor {
  explicit ClosingDescriptor(int opened) : descriptor(opened) {}
  ClosingDescriptor(const ClosingDescriptor&) = delete;
  ClosingDescriptor& operator=(const ClosingDescriptor&) = delete;
  ~ClosingDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
  }
  int descriptor;
};

}  // namespace

ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocument(const std::string& path) {
  // Opened without waiting on a FIFO.
  const ClosingDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.descriptor < 0) return ConfigLoadError(systemErrorMessage("open", path, errno));
  // Only a regular file is read: a device or a FIFO could give bytes without end, or
  // none. A folder is opened, and its read fails.
  struct stat status {};
  if (::fstat(file.descriptor, &status) != 0) return ConfigLoadError(systemErrorMessage("open", path, errno));
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return ConfigLoadError("open " + path + ": not a regular file");
  }
  ::fcntl(file.descriptor, F_SETFL, ::fcntl(file.descriptor, F_GETFL) & ~O_NONBLOCK);
  ConfigLineSource lines(file.descriptor, path);
  return readConfigDocument(lines);
}

ConfigResult<std::unique_ptr<ConfigDocument>> loadConfigDocumentText(std::string_view text) {
  ConfigLineSource lines(text);
  return readConfigDocument(lines);
}

}  // namespace config_document
