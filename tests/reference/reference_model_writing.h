#pragma once

// The reference model's writing of a document in the written form. Part of the model's
// one translation unit, reference_model.cpp.

#include <string>
#include <string_view>

#include "reference_model_document.h"
#include "reference_model_text.h"

namespace reference::model {

// A name in the plain form: nothing that the reading of a line would take for a
// quote, a comment, a header, a delimiter or white space to trim, and not "-".
inline bool plainName(std::string_view name) {
  return name != "-" && std::string_view("#;[\"`").find(name.front()) == std::string_view::npos &&
         name.find_first_of("=:\n") == std::string_view::npos && !spaceAtEitherEnd(name);
}

// A quoted name ends at the first quote string after the opening one, and is trimmed:
// the quote must be one that the name does not hold, and a name that ends with a double
// quote keeps a space between it and closing triple quotes.
inline std::string writtenName(std::string_view name) {
  const std::string text(name);
  if (plainName(name)) return text;
  if (!holds(name, "\"")) return "\"" + text + "\"";
  if (!holds(name, "`")) return "`" + text + "`";
  return "\"\"\"" + text + (name.ends_with('"') ? " \"\"\"" : "\"\"\"");
}

// A value in the plain form: what reading "name=value" gives back unchanged.
inline bool plainValue(std::string_view value) {
  return value.find_first_of("\n#;") == std::string_view::npos && !spaceAtEitherEnd(value) && !value.ends_with('\\') &&
         !value.starts_with("\"\"\"") && !value.starts_with('`') &&
         withoutSurroundingQuotes(value).size() == value.size();
}

// A quoted value ends at the last quote string on the first line that holds one: no
// line before its last may hold the quote.
inline std::string writtenValue(std::string_view value) {
  const std::string text(value);
  if (plainValue(value)) return text;
  if (!aLineBeforeTheLastHolds(value, "\"\"\"")) return "\"\"\"" + text + "\"\"\"";
  return "`" + text + "`";
}

inline std::string write(const Document& document) {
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

}  // namespace reference::model
