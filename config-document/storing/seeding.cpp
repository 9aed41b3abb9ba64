#include "seeding.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_errors.h"
#include "file_calls.h"
#include "file_kind.h"
#include "replacement_file.h"

namespace config_document {

using support::isReadableFileKind;

namespace {

// Opens the template without waiting on a FIFO, and refuses anything but a regular file
// (or a folder, whose read then fails): a device would be copied without end.
ConfigResult<FileDescriptor> openTemplate(const std::string& templatePath, const Deadline& deadline) {
  const WalkOutcome resolved = resolvePath(templatePath, nullptr, WalkPurpose::copyContent);
  if (!resolved) return resolved.error().failure(ConfigError::Step::openTemplate, templatePath);
  const WalkedEntry& entry = resolved.value().entry;
  if (!entry.exists()) return systemFailure(ConfigError::Step::openTemplate, "open", templatePath, ENOENT);
  if (!isReadableFileKind(entry.status.st_mode)) {
    return notRegularFileFailure(ConfigError::Step::openTemplate, templatePath);
  }
  FileDescriptor file = reopenEntry(resolved.value(), O_RDONLY, deadline);
  if (!file.isOpen()) return systemFailure(ConfigError::Step::openTemplate, "open", templatePath, errno);
  return file;
}

mode_t processUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The permission bits of a configuration file seeded from a template of mode: those of a
// new file (0666 less the umask), never more open to group or others than the template,
// and always readable and writable by the owner, whom the run has to let write it.
mode_t seededMode(mode_t templateMode) {
  constexpr mode_t ownerReadWrite = 0600;
  return (0666 & ~processUmask() & (templateMode | ownerReadWrite)) | ownerReadWrite;
}

// Copies every byte of source into copy, gives it its permission bits (seededMode) and
// flushes it to disk. The template's size is reserved first, so that a template larger
// than the free space fails at once instead of filling the file system.
ConfigResult<void> copyContent(int source, const std::string& templatePath, ReplacementFile& copy,
                               const std::string& configPath) {
  const auto failed = [](std::string_view operation, const std::string& path, int errorNumber) {
    return systemFailure(ConfigError::Step::copyTemplate, operation, path, errorNumber);
  };
  struct stat status {};
  if (::fstat(source, &status) != 0) return failed("read", templatePath, errno);
  if (S_ISREG(status.st_mode)) {
    const int reserved = reserveSpace(copy.descriptor(), static_cast<std::size_t>(status.st_size));
    // Without reserved space, a full disk fails the copy itself, which then leaves nothing.
    if (reserved != 0 && reserved != EOPNOTSUPP) return failed("write", configPath, reserved);
  }
  std::vector<char> buffer(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t count = support::retryInterrupted([&] { return ::read(source, buffer.data(), buffer.size()); });
    if (count == 0) break;
    if (count < 0) return failed("read", templatePath, errno);
    const int written =
        support::writeAll(copy.descriptor(), std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    if (written != 0) return failed("write", configPath, written);
  }
  if (::fchmod(copy.descriptor(), seededMode(status.st_mode)) != 0) {
    return failed("write", configPath, errno);
  }
  if (::fsync(copy.descriptor()) != 0) return failed("write", configPath, errno);
  return {};
}

}  // namespace

ConfigResult<SeededFile> seedConfigFile(const std::string& templatePath, const std::string& configPath,
                                        const WalkOutcome& place, const Deadline& deadline) {
  ConfigResult<FileDescriptor> templateFile = openTemplate(templatePath, deadline);
  if (!templateFile) return templateFile.error();
  if (!place) return systemFailure(ConfigError::Step::createFile, "open", configPath, place.error().errorNumber);
  const ResolvedPath& missing = place.value();
  ReplacementFile copy;
  if (const int created = copy.create(missing.folder.descriptor.get(), missing.name, 0600); created != 0) {
    return systemFailure(ConfigError::Step::createFile, "open", configPath, created);
  }
  if (ConfigResult<void> copied = copyContent(templateFile.value().get(), templatePath, copy, configPath); !copied) {
    return copied.error();
  }
  const int linked = copy.linkTo(missing.name);
  if (linked != 0 && linked != EEXIST) return systemFailure(ConfigError::Step::createFile, "open", configPath, linked);
  // A copy that another run put in place meanwhile is kept, and this one dropped.
  if (linked == 0) (void)flushFolder(missing.folder.descriptor.get());
  // The file that now stands at the name, walked from its folder like the rest.
  WalkOutcome where = resolvePath(missing.name, &missing.folder);
  if (!where) return where.error().failure(ConfigError::Step::load, configPath);
  return SeededFile{std::move(templateFile.value()), copy.takeDescriptor(), std::move(where.value()), linked == 0};
}

}  // namespace config_document
