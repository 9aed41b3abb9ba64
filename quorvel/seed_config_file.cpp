#include "seed_config_file.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fatal_report.h"
#include "file_kind.h"
#include "replacement_file.h"
#include "system_error.h"
#include "write_all.h"

using config_document::isReadableFileKind;
using config_document::systemErrorMessage;

namespace {

constexpr std::string_view openTemplateFailed = "❌ Failed to open default config template: ";
constexpr std::string_view createFailed = "❌ Failed to create default config file: ";
constexpr std::string_view copyFailed = "❌ Failed to copy default config content: ";

[[noreturn]] void failOpenTemplate(const std::string& templatePath, const std::string& reason) {
  reportFatal(std::string(openTemplateFailed) + "open " + templatePath + ": " + reason + "\n");
}

// Opens the template without waiting on a FIFO, and refuses anything but a regular file
// (or a folder, whose read then fails): a device would be copied without end.
FileDescriptor openTemplate(const std::string& templatePath, const Deadline& deadline) {
  const ResolvedPath resolved = resolvePath(templatePath, nullptr, WalkPurpose::copyContent);
  if (!resolved.refusal.empty()) failOpenTemplate(templatePath, "unsafe path: " + resolved.refusal);
  const int missing = resolved.errorNumber != 0 ? resolved.errorNumber : ENOENT;
  if (!resolved.reached() || !resolved.entry.exists()) {
    reportFatal(std::string(openTemplateFailed) + systemErrorMessage("open", templatePath, missing) + "\n");
  }
  const mode_t mode = resolved.entry.status.st_mode;
  if (!isReadableFileKind(mode)) failOpenTemplate(templatePath, "not a regular file");
  FileDescriptor file = reopenEntry(resolved, O_RDONLY, deadline);
  if (!file.isOpen()) {
    reportFatal(std::string(openTemplateFailed) + systemErrorMessage("open", templatePath, errno) + "\n");
  }
  return file;
}

[[noreturn]] void failCopy(ReplacementFile& copy, std::string_view operation, const std::string& path,
                           int errorNumber) {
  copy.discard();
  reportFatal(std::string(copyFailed) + systemErrorMessage(operation, path, errorNumber) + "\n");
}

mode_t processUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Copies every byte of source into copy, gives it the template's permission bits less the
// umask, as a copy by cp has them, and flushes it to disk. The template's size is
// reserved first, so that a template larger than the free space fails at once instead of
// filling the file system.
void copyContent(int source, const std::string& templatePath, ReplacementFile& copy, const std::string& configPath) {
  struct stat status {};
  if (::fstat(source, &status) != 0) failCopy(copy, "read", templatePath, errno);
  if (S_ISREG(status.st_mode)) {
    const int reserved = reserveSpace(copy.descriptor(), static_cast<std::size_t>(status.st_size));
    if (reserved != 0) failCopy(copy, "write", configPath, reserved);
  }
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t count = ::read(source, buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      failCopy(copy, "read", templatePath, errno);
    }
    const int written = writeAll(copy.descriptor(), std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    if (written != 0) failCopy(copy, "write", configPath, written);
  }
  if (::fchmod(copy.descriptor(), status.st_mode & 0777 & ~processUmask()) != 0) {
    failCopy(copy, "write", configPath, errno);
  }
  if (::fsync(copy.descriptor()) != 0) failCopy(copy, "write", configPath, errno);
}

}  // namespace

SeededConfigFiles seedConfigFile(const std::string& templatePath, const std::string& configPath,
                                 ResolvedPath& configFile, const Deadline& deadline) {
  FileDescriptor templateFile = openTemplate(templatePath, deadline);
  const auto failCreate = [&](int errorNumber) {
    reportFatal(std::string(createFailed) + systemErrorMessage("open", configPath, errorNumber) + "\n");
  };
  if (configFile.errorNumber != 0) failCreate(configFile.errorNumber);
  ReplacementFile copy;
  if (const int created = copy.create(configFile.folder.descriptor.get(), configFile.name, 0600); created != 0) {
    failCreate(created);
  }
  copyContent(templateFile.get(), templatePath, copy, configPath);
  const int linked = copy.linkTo(configFile.name);
  if (linked != 0 && linked != EEXIST) failCreate(linked);
  // A copy that another run put in place meanwhile is kept, and this one dropped.
  if (linked == 0) {
    (void)flushFolder(configFile.folder.descriptor.get());
    writeAfterLock([notice = "🆕 Copied default config from " + templatePath + " to " + configPath + "\n"] {
      writeStandardOutput(notice);
    });
  }
  // The file that now stands at the name, walked from its folder like the rest.
  configFile = resolvePath(configFile.name, &configFile.folder);
  return {std::move(templateFile), copy.takeDescriptor()};
}
