#include "write_config_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "config-document/system_error.h"
#include "config-document/written_form.h"
#include "fatal_report.h"
#include "file_paths.h"
#include "write_all.h"

using config_document::ConfigDocument;
using config_document::ConfigWrittenForm;
using config_document::systemErrorMessage;

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

// Errors after which the replacement is given up for a write in place: what the folder
// or the file system does not allow, rather than a fault.
bool refused(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS || errorNumber == ENOTSUP;
}

int copyExtendedAttributes(int from, int to) {
  std::vector<char> names(1024);
  ssize_t length = 0;
  while ((length = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 2);
  }
  if (length < 0) return errno == ENOTSUP ? 0 : errno;
  std::vector<char> value(1024);
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    const char* const name = names.data() + at;
    at += std::string_view(name).size() + 1;
    ssize_t size = 0;
    while ((size = ::fgetxattr(from, name, value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 2);
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return errno;
  }
  return 0;
}

}  // namespace

void ConfigRewrite::Sink::write(std::string_view text) {
  if (error != 0) return;
  error = writeAllAt(descriptor, text, size);
  size += text.size();
}

void ConfigRewrite::Sink::truncate(std::size_t newSize) {
  if (error != 0) return;
  if (::ftruncate(descriptor, static_cast<off_t>(newSize)) != 0) error = errno;
  size = newSize;
}

void ConfigRewrite::failOpen(const std::string& message) {
  reportFatal("❌ Failed to open file for writing: " + message + "\n");
}

void ConfigRewrite::failWrite(int errorNumber) {
  replacement_.discard();
  reportFatal("❌ Failed to write config file: " + systemErrorMessage("write", configPath_, errorNumber) + "\n");
}

void ConfigRewrite::prepare(bool withStaleRemoval) {
  // Nothing but a regular file is opened for writing: opening a device can act on it.
  // The load then refuses the file, or fails to read the folder, before any report of
  // this.
  struct stat before {};
  if (::stat(configPath_.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
    notRegular_ = true;
    return;
  }
  file_ = FileDescriptor(::open(configPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file_.isOpen()) {
    openError_ = errno;
    return;
  }
  if (::fstat(file_.get(), &status_) != 0) {
    prepareError_ = errno;
    return;
  }
  notRegular_ = !S_ISREG(status_.st_mode);
  if (notRegular_ || status_.st_nlink != 1) return;
  replacing_ = prepareReplacement(withStaleRemoval);
  sink_.descriptor = replacement_.descriptor();
}

// Creates the new file beside the real one and gives it what the file has; false when
// the file must be written in place instead, or a failure is held back.
bool ConfigRewrite::prepareReplacement(bool withStaleRemoval) {
  realPath_ = followLinks(configPath_);
  struct stat real {};
  if (::stat(realPath_.c_str(), &real) != 0 || real.st_dev != status_.st_dev || real.st_ino != status_.st_ino) {
    return false;
  }
  if (withStaleRemoval) removeStaleReplacements(realPath_);
  if (const int created = replacement_.create(realPath_, 0600); created != 0) {
    if (!refused(created)) prepareError_ = created;
    return false;
  }
  if (const int copied = copyAttributes(); copied != 0) {
    if (!refused(copied)) prepareError_ = copied;
    replacement_.discard();
    replacement_ = ReplacementFile();
    return false;
  }
  return true;
}

// Gives the new file the real file's owner, group, extended attributes and permission
// bits, in this order: a change of owner clears set-user-ID bits, and an access ACL sets
// the group bits.
int ConfigRewrite::copyAttributes() {
  const int to = replacement_.descriptor();
  if (::fchown(to, status_.st_uid, status_.st_gid) != 0) return errno;
  if (const int copied = copyExtendedAttributes(file_.get(), to); copied != 0) return copied;
  if (::fchmod(to, status_.st_mode & 07777) != 0) return errno;
  return 0;
}

void ConfigRewrite::storeReplacement() {
  if (sink_.error != 0) failWrite(sink_.error);
  if (::fsync(replacement_.descriptor()) != 0) failWrite(errno);
  const std::size_t size = sink_.size;
  // The descriptor stays open for a copy in place, should the rename be refused.
  const FileDescriptor copy(::dup(replacement_.descriptor()));
  if (const int renamed = replacement_.renameOver(realPath_); renamed != 0) {
    // A file mounted on its own cannot be renamed over; nor can one on another file
    // system. The new text is copied over it in place.
    if ((renamed != EBUSY && renamed != EXDEV) || !copy.isOpen()) failWrite(renamed);
    replacement_.discard();
    writeInPlace({size, [&](const std::function<void(std::string_view)>& flush) {
                    std::vector<char> buffer(chunkSize);
                    for (std::size_t offset = 0; offset < size;) {
                      const ssize_t count = ::pread(copy.get(), buffer.data(), std::min(chunkSize, size - offset),
                                                    static_cast<off_t>(offset));
                      if (count < 0 && errno == EINTR) continue;
                      if (count <= 0) failWrite(count < 0 ? errno : EIO);
                      flush(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
                      offset += static_cast<std::size_t>(count);
                    }
                  }});
    return;
  }
  if (const int flushed = flushFolder(directoryOf(realPath_)); flushed != 0) failWrite(flushed);
}

void ConfigRewrite::storeDocument(const ConfigDocument& document) {
  if (openError_ != 0) failOpen(systemErrorMessage("open", configPath_, openError_));
  if (notRegular_) failOpen("open " + configPath_ + ": not a regular file");
  if (prepareError_ != 0) failWrite(prepareError_);
  const ConfigWrittenForm form(document);
  writeInPlace(
      {form.size(), [&](const std::function<void(std::string_view)>& flush) { form.write(chunkSize, flush); }});
}

// Overwrites the file as it stands. The signals that a user or a service manager sends
// to stop a run wait until the text is complete.
void ConfigRewrite::writeInPlace(const Text& text) {
  sigset_t stopping{};
  sigemptyset(&stopping);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, signal);
  sigset_t before{};
  ::pthread_sigmask(SIG_BLOCK, &stopping, &before);
  if (const int reserved = reserveSpace(file_.get(), text.size); reserved != 0) failWrite(reserved);
  std::size_t size = 0;
  const auto writeAt = [&](std::string_view piece, std::size_t offset) {
    if (const int written = writeAllAt(file_.get(), piece, offset); written != 0) failWrite(written);
  };
  text.write([&](std::string_view piece) {
    writeAt(piece, size);
    size += piece.size();
  });
  // A shorter text first covers the former tail with line feeds, which read back as
  // blank lines: whatever happens to the truncation, no former text follows the new.
  const auto formerSize = static_cast<std::size_t>(status_.st_size);
  if (size < formerSize) {
    const std::string lineFeeds(std::min(chunkSize, formerSize - size), '\n');
    for (std::size_t offset = size; offset < formerSize;) {
      const std::size_t count = std::min(lineFeeds.size(), formerSize - offset);
      writeAt(std::string_view(lineFeeds).substr(0, count), offset);
      offset += count;
    }
    if (::fsync(file_.get()) != 0) failWrite(errno);
    if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) failWrite(errno);
  }
  if (::fsync(file_.get()) != 0) failWrite(errno);
  if (::close(file_.release()) != 0) failWrite(errno);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
