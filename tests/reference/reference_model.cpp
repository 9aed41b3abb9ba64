// The reference model's update of one property, and the judgement and the %q form it
// gives its messages in. The model is one translation unit, which the fuzz targets
// build from this file alone: its reading, its writing, its document and its text are
// in the headers below, which nothing else includes.

#include "reference_model.h"

#include <optional>
#include <string>
#include <string_view>

#include "reference_model_document.h"
#include "reference_model_reading.h"
#include "reference_model_text.h"
#include "reference_model_writing.h"

namespace reference {

using namespace model;  // NOLINT(google-build-using-namespace)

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
