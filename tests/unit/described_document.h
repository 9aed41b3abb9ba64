#pragma once

#include <memory>
#include <string>

#include "config-document/config_document.h"
#include "config-document/config_result.h"
#include "quoted_text.h"

namespace config_document {

// Every section and property in order, names and values in quoted form:
// "DEFAULT" {"k"="v"} "s" {}
inline std::string describeDocument(const ConfigDocument& document) {
  std::string text;
  for (const ConfigSection& section : document.sections()) {
    if (!text.empty()) text += " ";
    text.append(quoteText(section.name())).append(" {");
    bool first = true;
    for (const ConfigProperty& property : section.properties()) {
      if (!first) text += ", ";
      text.append(quoteText(property.name())).append("=").append(quoteText(property.value()));
      first = false;
    }
    text += "}";
  }
  return text;
}

// describeDocument of what a load gave, or "failure: " and the load's message.
inline std::string describeLoad(const ConfigResult<std::unique_ptr<ConfigDocument>>& loaded) {
  return loaded.ok() ? describeDocument(*loaded.value()) : "failure: " + loaded.error().message();
}

}  // namespace config_document
