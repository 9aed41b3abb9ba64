#pragma once

#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

// The load failures that the reader and the document both raise, each text in one place.

inline ConfigLoadError emptyKeyNameError() { return ConfigLoadError("error creating new key: empty key name"); }

inline ConfigLoadError emptySectionNameError() { return ConfigLoadError("empty section name"); }

}  // namespace config_document
