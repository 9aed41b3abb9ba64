#pragma once

#include <string>

namespace config_document {

// The folder part of path: "/etc/default" for "/etc/default/ovrin", "/" for "/ovrin",
// "." for a bare name.
std::string directoryOf(const std::string& path);

// The last part of path: "ovrin" for "/etc/default/ovrin".
std::string baseNameOf(const std::string& path);

}  // namespace config_document
