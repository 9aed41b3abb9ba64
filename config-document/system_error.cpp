#include "config-document/system_error.h"

#include <cctype>
#include <cstring>

namespace config_document {

std::string systemErrorText(int errorNumber) {
  // The program never changes its locale, so the text is the C locale's English one.
  std::string text = std::strerror(errorNumber);  // NOLINT(concurrency-mt-unsafe): single-threaded
  if (!text.empty()) text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
  return text;
}

std::string systemErrorMessage(std::string_view operation, std::string_view path, int errorNumber) {
  std::string message;
  message.append(operation).append(" ").append(path).append(": ").append(systemErrorText(errorNumber));
  return message;
}

}  // namespace config_document
