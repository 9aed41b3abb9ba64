#pragma once

#include <memory>
#include <string_view>

#include "config-document/load_config_document.h"

using namespace config_document;  // NOLINT(google-build-using-namespace)

// Loads text as the content of a configuration file.
inline ConfigResult<std::unique_ptr<ConfigDocument>> loadText(std::string_view text) {
  return loadConfigDocumentText(text);
}
