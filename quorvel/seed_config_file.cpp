#include "seed_config_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fatal_report.h"
#include "system_error.h"

namespace {

constexpr std::string_view openTemplateFailed = "❌ Failed to open default config template: ";
constexpr std::string_view createFailed = "❌ Failed to create default config file: ";
constexpr std::string_view copyFailed = "❌ Failed to copy default config content: ";

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path where a copy for configPath must be created: configPath itself, or, when a
// symbolic link stands there whose target is missing, the end of its chain of links, so
// that the link is kept and the file is created where it points.
std::string creationPath(const std::string& configPath) {
  constexpr int maximumLinks = 40;
  std::string path = configPath;
  for (int link = 0; link < maximumLinks; ++link) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with('/')) {
      path = std::move(target);
    } else {
      path = directoryOf(path).append("/").append(target);
    }
  }
  return path;
}

[[noreturn]] void failCreation(const std::string& configPath, int errorNumber) {
  reportFatal(std::string(createFailed) + systemErrorMessage("open", configPath, errorNumber));
}

// A new file for the copy, not yet reachable at configPath.
struct PendingCopy {
  ConfigFileHandle file;
  std::string temporaryPath;  // empty for an unnamed file
};

PendingCopy createPendingCopy(const std::string& targetPath, const std::string& configPath) {
  const std::string directory = directoryOf(targetPath);
  ConfigFileHandle unnamed(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (unnamed.isOpen()) return {std::move(unnamed), {}};
  // File systems without unnamed files get a named one beside the configuration file.
  if (errno != EOPNOTSUPP && errno != EISDIR) failCreation(configPath, errno);
  std::string temporaryPath = targetPath + ".seed-XXXXXX";
  ConfigFileHandle named(::mkostemp(temporaryPath.data(), O_CLOEXEC));
  if (!named.isOpen()) failCreation(configPath, errno);
  const mode_t umask = ::umask(0);
  ::umask(umask);
  if (::fchmod(named.get(), 0666 & ~umask) != 0) {
    const int errorNumber = errno;
    ::unlink(temporaryPath.c_str());
    failCreation(configPath, errorNumber);
  }
  return {std::move(named), std::move(temporaryPath)};
}

// Removes a named copy, which would otherwise stay behind, and reports the failed copy.
[[noreturn]] void failCopy(const PendingCopy& copy, std::string_view operation, const std::string& path,
                           int errorNumber) {
  if (!copy.temporaryPath.empty()) ::unlink(copy.temporaryPath.c_str());
  reportFatal(std::string(copyFailed) + systemErrorMessage(operation, path, errorNumber));
}

// Copies every byte of source into copy and flushes it to disk.
void copyContent(int source, const std::string& templatePath, const PendingCopy& copy, const std::string& configPath) {
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t count = ::read(source, buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      failCopy(copy, "read", templatePath, errno);
    }
    std::string_view pending(buffer.data(), static_cast<std::size_t>(count));
    while (!pending.empty()) {
      const ssize_t written = ::write(copy.file.get(), pending.data(), pending.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) failCopy(copy, "write", configPath, written < 0 ? errno : EIO);
      pending.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (::fsync(copy.file.get()) != 0) failCopy(copy, "write", configPath, errno);
}

// Gives the complete copy the name targetPath unless a file stands there; false when one
// does.
bool publishCopy(const PendingCopy& copy, const std::string& targetPath, const std::string& configPath) {
  int result = 0;
  if (copy.temporaryPath.empty()) {
    result = ::linkat(copy.file.get(), "", AT_FDCWD, targetPath.c_str(), AT_EMPTY_PATH);
    if (result != 0 && (errno == ENOENT || errno == EPERM)) {
      // Linking by descriptor needs a privilege; the descriptor's /proc entry does not.
      const std::string procPath = "/proc/self/fd/" + std::to_string(copy.file.get());
      result = ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, targetPath.c_str(), AT_SYMLINK_FOLLOW);
    }
  } else {
    result = ::link(copy.temporaryPath.c_str(), targetPath.c_str());
    const int errorNumber = errno;
    ::unlink(copy.temporaryPath.c_str());
    errno = errorNumber;
  }
  if (result == 0) return true;
  if (errno == EEXIST) return false;
  failCreation(configPath, errno);
}

}  // namespace

SeededConfigFiles seedConfigFile(const std::string& templatePath, const std::string& configPath) {
  ConfigFileHandle templateFile(::open(templatePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!templateFile.isOpen()) {
    reportFatal(std::string(openTemplateFailed) + systemErrorMessage("open", templatePath, errno));
  }
  const std::string targetPath = creationPath(configPath);
  PendingCopy copy = createPendingCopy(targetPath, configPath);
  copyContent(templateFile.get(), templatePath, copy, configPath);
  if (publishCopy(copy, targetPath, configPath)) {
    writeStandardOutput("🆕 Copied default config from " + templatePath + " to " + configPath + "\n");
  }
  return {std::move(templateFile), std::move(copy.file)};
}
