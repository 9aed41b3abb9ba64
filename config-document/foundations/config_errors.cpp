/*
 * Makes the errors for files that cannot be used, each with a message, a kind and the step that
 * failed.
 */
#include "config_errors.h"

#include <cerrno>

#include "system_error.h"

namespace config_document {

ConfigError::Kind kindOfSystemError(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at that path
    // either.
    case ENOTDIR: return ConfigError::Kind::notFound;
    case EACCES:
    case EPERM:
    case EROFS: return ConfigError::Kind::permission;
    // The same kind as notRegularFileFailure gives, so a folder is reported alike whether a system
    // call or the check of the file's kind refuses it.
    case EISDIR: return ConfigError::Kind::notRegularFile;
    case ENOMEM: return ConfigError::Kind::outOfMemory;
    default: return ConfigError::Kind::system;
  }
}

ConfigError systemFailure(ConfigError::Step step, std::string_view operation, std::string_view path, int errorNumber) {
  return ConfigError(support::systemErrorMessage(operation, path, errorNumber), kindOfSystemError(errorNumber), step,
                     errorNumber);
}

ConfigError notRegularFileFailure(ConfigError::Step step, std::string_view path) {
  std::string message = "open ";
  message.append(path).append(": not a regular file");
  // No errno is passed, since no system call failed.
  return ConfigError(std::move(message), ConfigError::Kind::notRegularFile, step);
}

}  // namespace config_document
