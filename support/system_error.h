#pragma once

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace support {

namespace detail {
// strerror_r comes in two forms: the GNU one gives the text, the POSIX one fills buffer.
inline const char* errorTextOf(const char* text, const char* /*buffer*/) { return text; }
inline const char* errorTextOf(int result, const char* buffer) { return result == 0 ? buffer : "unknown error"; }
}  // namespace detail

// The operating system's description of an error code, its first letter in lower case:
// "no such file or directory", "permission denied", "is a directory" ... Safe to call
// from several threads.
inline std::string systemErrorText(int errorNumber) {
  char buffer[256] = {};
  std::string text = detail::errorTextOf(::strerror_r(errorNumber, buffer, sizeof buffer), buffer);
  if (!text.empty()) text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
  return text;
}

// A failed operation on a path as the user reads it: "open /etc/default/ovrin: permission
// denied". The operation is "open", "read" or "write".
inline std::string systemErrorMessage(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ").append(systemErrorText(errorNumber));
  return message;
}

}  // namespace support
