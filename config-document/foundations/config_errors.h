#pragma once

#include <string>
#include <string_view>

#include "config-document/config_result.h"

namespace config_document {

// The kind of a failure for which the system gave errorNumber.
ConfigError::Kind kindOfSystemError(int errorNumber);

// A failed operation on a path, at step: "open /etc/default/ovrin: permission denied",
// with the errno and the kind it tells.
ConfigError systemFailure(ConfigError::Step step, std::string_view operation, std::string_view path, int errorNumber);

// A path that leads to a folder, a device or the like where a file is to be read:
// "open PATH: not a regular file".
ConfigError notRegularFileFailure(ConfigError::Step step, std::string_view path);

}  // namespace config_document
