#pragma once

// The reference model's reading of a file into a document, or the failure's message.
// Part of the model's one translation unit, reference_model.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "reference_model.h"
#include "reference_model_document.h"
#include "reference_model_text.h"

namespace reference::model {

// The file's lines, each with its line feed; the bytes after the last line feed, maybe
// none, are the last line, and every read after it gives nothing.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  bool atEnd() const { return atEnd_; }

  std::string_view next() {
    const std::size_t lineFeed = text_.find('\n', at_);
    const std::size_t end = lineFeed == std::string_view::npos ? text_.size() : lineFeed + 1;
    atEnd_ = atEnd_ || lineFeed == std::string_view::npos;
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end;
    return line;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool atEnd_ = false;
};

struct Failure {
  std::string message;
};

using Read = std::variant<std::string, Failure>;

// A value between quote strings, which begins at text (the rest of the line after the
// delimiter, its white space skipped) and ends at the last quote string on the first
// line that holds one.
inline Read quotedValue(std::string_view text, std::string_view quote, Lines& lines) {
  const std::string_view rest = text.substr(quote.size());
  if (const std::size_t close = rest.rfind(quote); close != std::string_view::npos) {
    return std::string(rest.substr(0, close));
  }
  std::string value(rest);
  for (;;) {
    const std::string_view line = lines.next();
    if (const std::size_t close = line.rfind(quote); close != std::string_view::npos) {
      return value.append(line.substr(0, close));
    }
    value.append(line);
    if (lines.atEnd())
      return Failure{"missing closing key quote from " + quoted(shown(text)) + " to " + quoted(shown(line))};
  }
}

// A value whose line ended with a backslash: head, then each next line trimmed, for as
// long as the value ends with a backslash (which goes), up to a blank line.
inline std::string continuedValue(std::string_view head, Lines& lines) {
  std::string value(head);
  for (;;) {
    const std::string_view line = trim(lines.next());
    if (line.empty()) return value;
    value.append(line);
    if (!value.ends_with('\\')) return value;
    value.pop_back();
  }
}

// The value after the delimiter.
inline Read value(std::string_view afterDelimiter, Lines& lines) {
  const std::string_view text = trimStart(afterDelimiter);
  if (text.empty()) return std::string();
  if (text.size() > 3 && text.starts_with("\"\"\"")) return quotedValue(text, "\"\"\"", lines);
  if (text.starts_with('`')) return quotedValue(text, "`", lines);
  std::string_view plain = trim(text);
  if (plain.ends_with('\\')) return continuedValue(plain.substr(0, plain.size() - 1), lines);
  if (const std::size_t comment = plain.find_first_of("#;"); comment != std::string_view::npos) {
    plain = trim(plain.substr(0, comment));
  }
  return std::string(withoutSurroundingQuotes(plain));
}

// Reads text into document; the failure's message, or nullopt.
inline std::optional<std::string> load(std::string_view text, Document& document) {
  if (text.size() >= 2 && (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE"))) {
    text.remove_prefix(2);
  } else if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  Lines lines(text);
  std::size_t current = 0;
  long counter = 1;
  while (!lines.atEnd()) {
    const std::string_view line = trimStart(lines.next());
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close == std::string_view::npos) return "unclosed section: " + shown(line);
      if (close == 1) return "empty section name";
      current = document.section(line.substr(1, close - 1));
      counter = 1;
      continue;
    }
    std::string_view quote;
    if (line.size() >= 7 && line.starts_with("\"\"\"")) {
      quote = "\"\"\"";
    } else if (line.front() == '"') {
      quote = "\"";
    } else if (line.front() == '`') {
      quote = "`";
    }
    std::string name;
    std::size_t delimiter = 0;
    if (quote.empty()) {
      delimiter = line.find_first_of("=:");
      if (delimiter == std::string_view::npos) return "key-value delimiter not found: " + shown(line);
      if (delimiter == 0) return "empty key name: " + shown(line);
      name = trim(line.substr(0, delimiter));
    } else {
      const std::size_t close = line.find(quote, quote.size());
      if (close == std::string_view::npos) return "missing closing key quote: " + shown(line);
      name = trim(line.substr(quote.size(), close - quote.size()));
      delimiter = line.find_first_of("=:", close + quote.size());
      if (delimiter == std::string_view::npos) return "key-value delimiter not found: " + shown(line);
    }
    if (name == "-") name = "#" + std::to_string(counter++);
    Read read = value(line.substr(delimiter + 1), lines);
    if (const Failure* failure = std::get_if<Failure>(&read)) return failure->message;
    if (name.empty()) return "error creating new key: empty key name";
    document.sections[current].add(name, std::get<std::string>(read));
  }
  return std::nullopt;
}

}  // namespace reference::model
