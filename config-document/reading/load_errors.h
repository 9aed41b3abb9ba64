#pragma once

#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

// The load failures that the reader and the document both raise, each text in one place.

inline ConfigError emptyKeyNameError() { return ConfigError("error creating new key: empty key name"); }

inline ConfigError emptySectionNameError() { return ConfigError("empty section name"); }

}  // namespace config_document
