#pragma once

#include <string>
#include <string_view>

namespace config_document {

// The operating system's description of an error code, its first letter in lower case:
// "no such file or directory", "permission denied", "is a directory" ...
std::string systemErrorText(int errorNumber);

// A failed operation on a path as the user reads it: "open /etc/default/ovrin: permission
// denied". The operation is "open", "read" or "write".
std::string systemErrorMessage(std::string_view operation, std::string_view path, int errorNumber);

}  // namespace config_document
