#include "reference_model.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <variant>

namespace reference {

namespace {

// --- Text ------------------------------------------------------------------------

// The characters with the Unicode White_Space property, in UTF-8. A byte that is not
// part of valid UTF-8 is no white space; none of these sequences can begin inside
// another character, so they are found by their bytes alone.
constexpr std::string_view whiteSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

std::size_t spaceAtStart(std::string_view text) {
  for (const std::string_view space : whiteSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t spaceAtEnd(std::string_view text) {
  for (const std::string_view space : whiteSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

std::string_view trimStart(std::string_view text) {
  while (const std::size_t size = spaceAtStart(text)) text.remove_prefix(size);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trimStart(text);
  while (const std::size_t size = spaceAtEnd(text)) text.remove_suffix(size);
  return text;
}

bool spaceAtEitherEnd(std::string_view text) { return spaceAtStart(text) > 0 || spaceAtEnd(text) > 0; }

bool holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether a line of text other than its last holds part.
bool aLineBeforeTheLastHolds(std::string_view text, std::string_view part) {
  const std::size_t lastLine = text.rfind('\n');
  return lastLine != std::string_view::npos && holds(text.substr(0, lastLine), part);
}

// The value without the one pair of quotes that reading removes from a plain value: a
// pair of single quotes around it with no other single quote, else the same with double
// quotes.
std::string_view withoutSurroundingQuotes(std::string_view value) {
  for (const char quote : {'\'', '"'}) {
    if (value.size() >= 2 && value.front() == quote && value.back() == quote &&
        std::count(value.begin(), value.end(), quote) == 2) {
      return value.substr(1, value.size() - 2);
    }
  }
  return value;
}

// --- The document -----------------------------------------------------------------

struct Property {
  std::string name;
  std::string value;
};

struct Section {
  std::string name;
  std::vector<Property> properties;

  Property* find(std::string_view propertyName) {
    const auto found = std::find_if(properties.begin(), properties.end(),
                                    [&](const Property& property) { return property.name == propertyName; });
    return found == properties.end() ? nullptr : &*found;
  }

  // A new name comes last; a name held already keeps its place and takes the value.
  void add(std::string_view propertyName, std::string_view value) {
    if (Property* property = find(propertyName)) {
      property->value = value;
    } else {
      properties.push_back({std::string(propertyName), std::string(value)});
    }
  }
};

constexpr std::string_view defaultName = "DEFAULT";

struct Document {
  std::vector<Section> sections{{std::string(defaultName), {}}};

  // The number of the section of that name (the empty name is the default section's),
  // or none.
  std::optional<std::size_t> find(std::string_view name) const {
    if (name.empty()) name = defaultName;
    for (std::size_t index = 0; index < sections.size(); ++index) {
      if (sections[index].name == name) return index;
    }
    return std::nullopt;
  }

  // The section of that name, a new one at the end when there is none.
  std::size_t section(std::string_view name) {
    if (const std::optional<std::size_t> found = find(name)) return *found;
    sections.push_back({std::string(name), {}});
    return sections.size() - 1;
  }

  // The property of that name in the section or, failing that, in its parent sections:
  // the prefixes of its name that end before a ".", longest first, the empty one
  // standing for the default section.
  Property* findProperty(std::size_t index, std::string_view name) {
    if (Property* own = sections[index].find(name)) return own;
    const std::string sectionName = sections[index].name;
    for (std::size_t dot = sectionName.rfind('.'); dot != std::string::npos;
         dot = dot == 0 ? std::string::npos : sectionName.rfind('.', dot - 1)) {
      if (const std::optional<std::size_t> parent = find(std::string_view(sectionName).substr(0, dot))) {
        if (Property* inherited = sections[*parent].find(name)) return inherited;
      }
    }
    return nullptr;
  }
};

// --- Reading ----------------------------------------------------------------------

std::string shown(std::string_view line);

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
Read quotedValue(std::string_view text, std::string_view quote, Lines& lines) {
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
std::string continuedValue(std::string_view head, Lines& lines) {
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
Read value(std::string_view afterDelimiter, Lines& lines) {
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
std::optional<std::string> load(std::string_view text, Document& document) {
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

// --- Writing ----------------------------------------------------------------------

// A name in the plain form: nothing that the reading of a line would take for a
// quote, a comment, a header, a delimiter or white space to trim, and not "-".
bool plainName(std::string_view name) {
  return name != "-" && std::string_view("#;[\"`").find(name.front()) == std::string_view::npos &&
         name.find_first_of("=:\n") == std::string_view::npos && !spaceAtEitherEnd(name);
}

// A quoted name ends at the first quote string after the opening one, and is trimmed:
// the quote must be one that the name does not hold, and a name that ends with a double
// quote keeps a space between it and closing triple quotes.
std::string writtenName(std::string_view name) {
  const std::string text(name);
  if (plainName(name)) return text;
  if (!holds(name, "\"")) return "\"" + text + "\"";
  if (!holds(name, "`")) return "`" + text + "`";
  return "\"\"\"" + text + (name.ends_with('"') ? " \"\"\"" : "\"\"\"");
}

// A value in the plain form: what reading "name=value" gives back unchanged.
bool plainValue(std::string_view value) {
  return value.find_first_of("\n#;") == std::string_view::npos && !spaceAtEitherEnd(value) && !value.ends_with('\\') &&
         !value.starts_with("\"\"\"") && !value.starts_with('`') &&
         withoutSurroundingQuotes(value).size() == value.size();
}

// A quoted value ends at the last quote string on the first line that holds one: no
// line before its last may hold the quote.
std::string writtenValue(std::string_view value) {
  const std::string text(value);
  if (plainValue(value)) return text;
  if (!aLineBeforeTheLastHolds(value, "\"\"\"")) return "\"\"\"" + text + "\"\"\"";
  return "`" + text + "`";
}

std::string write(const Document& document) {
  std::string text;
  for (const Section& section : document.sections) {
    if (section.name != defaultName) text.append("[").append(section.name).append("]\n");
    for (const Property& property : section.properties) {
      text.append(writtenName(property.name)).append("=").append(writtenValue(property.value)).append("\n");
    }
    text.append("\n");
  }
  // Reading skips the bytes of a byte-order mark at the start of the file: a mark before
  // them keeps them.
  if (text.starts_with("\xEF\xBB\xBF") || text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) {
    text.insert(0, "\xEF\xBB\xBF");
  }
  return text;
}

// --- %q -----------------------------------------------------------------------------

// The length of the UTF-8 character at text and its code point, or 0 when the bytes
// there are not one.
std::size_t characterAt(std::string_view text, char32_t& codePoint) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1FU;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0FU;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07U;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0U) != 0x80U) return 0;
    codePoint = (codePoint << 6U) | (byte(index) & 0x3FU);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// The characters outside ASCII that are not printable, of those the tests use: the C1
// controls, the space separators, the line and paragraph separators and the format
// characters near them.
bool printable(char32_t codePoint) {
  constexpr std::pair<char32_t, char32_t> unprintable[] = {{0x80, 0xA0},     {0xAD, 0xAD},     {0x1680, 0x1680},
                                                           {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064},
                                                           {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
  return std::none_of(std::begin(unprintable), std::end(unprintable),
                      [&](const auto& range) { return codePoint >= range.first && codePoint <= range.second; });
}

// A line as a failure's message shows it: whole up to 4096 bytes before its line end;
// a longer one as its first 4096 bytes, less a character that would go past them (a byte
// that begins none counts as one), then "…[cut: N bytes in all]" with N its length
// without the line end, then the line end.
std::string shown(std::string_view line) {
  const std::string_view end = line.ends_with("\r\n") ? "\r\n" : (line.ends_with('\n') ? "\n" : "");
  const std::string_view text = line.substr(0, line.size() - end.size());
  if (text.size() <= 4096) return std::string(line);
  std::size_t cut = 0;
  for (;;) {
    char32_t codePoint = 0;
    const std::size_t length = std::max<std::size_t>(characterAt(text.substr(cut), codePoint), 1);
    if (cut + length > 4096) break;
    cut += length;
  }
  return std::string(text.substr(0, cut)) + "…[cut: " + std::to_string(text.size()) + " bytes in all]" +
         std::string(end);
}

std::string hexadecimal(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      // Pairs of a character and the letter of its escape.
      const std::string_view escapes = "\"\"\\\\\aa\bb\ff\nn\rr\tt\vv";
      const std::size_t escape = escapes.find(static_cast<char>(byte));
      if (escape != std::string_view::npos && escape % 2 == 0) {
        out.append("\\").push_back(escapes[escape + 1]);
      } else if (byte < 0x20 || byte == 0x7F) {
        out.append(hexadecimal("\\x%02x", byte));
      } else {
        out.push_back(static_cast<char>(byte));
      }
      text.remove_prefix(1);
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = characterAt(text, codePoint);
    if (length == 0) {
      out.append(hexadecimal("\\x%02x", byte));
      text.remove_prefix(1);
    } else {
      if (printable(codePoint)) {
        out.append(text.substr(0, length));
      } else {
        out.append(hexadecimal(codePoint > 0xFFFF ? "\\U%08x" : "\\u%04x", static_cast<unsigned>(codePoint)));
      }
      text.remove_prefix(length);
    }
  }
  return out + "\"";
}

// The arguments are judged in their order: the section, the property, the value.
std::optional<std::string> refusal(std::string_view section, std::string_view property, std::string_view value) {
  if (holds(section, "\n")) return "section name " + quoted(section) + " holds a line feed";
  if (property.empty()) return "empty property name";
  const std::string name = "property name " + quoted(property);
  if (property == "-") return name + " is read back as a numbered name";
  if (holds(property, "\n")) return name + " holds a line feed";
  if (spaceAtEitherEnd(property)) return name + " begins or ends with white space";
  // A name that must be quoted needs a quote that it does not hold.
  if (!plainName(property) && holds(property, "\"") && holds(property, "`") && holds(property, "\"\"\"")) {
    return name + " holds a double quote, a back quote and three double quotes in a row";
  }
  if (aLineBeforeTheLastHolds(value, "\"\"\"") && aLineBeforeTheLastHolds(value, "`")) {
    return "value " + quoted(value) + " holds three double quotes and a back quote on lines before its last";
  }
  return std::nullopt;
}

UpdateOutcome update(std::string_view file, std::string_view section, std::string_view property,
                     std::string_view value) {
  Document document;
  if (const std::optional<std::string> failure = load(file, document)) return {"failure: " + *failure, {}};
  if (const std::optional<std::string> refused = refusal(section, property, value)) return {"refused: " + *refused, {}};
  const std::size_t target = document.section(section);
  Property* found = document.findProperty(target, property);
  if (found == nullptr) {
    document.sections[target].add(property, value);
  } else {
    found->value = value;
  }
  UpdateOutcome outcome{write(document), {}};
  for (const Property& own : document.sections[target].properties) outcome.listing.emplace_back(own.name, own.value);
  return outcome;
}

}  // namespace reference
