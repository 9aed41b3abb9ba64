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
#include "file_descriptor.h"
#include "file_paths.h"
#include "replacement_file.h"
#include "write_all.h"

using config_document::ConfigDocument;
using config_document::ConfigWrittenForm;
using config_document::systemErrorMessage;

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

class Rewrite {
 public:
  Rewrite(const ConfigDocument& document, std::string configPath)
      : form_(document), configPath_(std::move(configPath)) {}

  void run(bool withStaleRemoval) {
    file_ = FileDescriptor(::open(configPath_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!file_.isOpen()) failOpen(systemErrorMessage("open", configPath_, errno));
    if (::fstat(file_.get(), &status_) != 0) failWrite(errno);
    if (!S_ISREG(status_.st_mode)) failOpen("open " + configPath_ + ": not a regular file");
    if (status_.st_nlink == 1 && replace(withStaleRemoval)) return;
    writeInPlace();
  }

 private:
  [[noreturn]] void failOpen(const std::string& message) {
    reportFatal("❌ Failed to open file for writing: " + message + "\n");
  }

  [[noreturn]] void failWrite(int errorNumber) {
    replacement_.discard();
    reportFatal("❌ Failed to write config file: " + systemErrorMessage("write", configPath_, errorNumber) + "\n");
  }

  // Errors after which the replacement is given up for a write in place: what the
  // folder or the file system does not allow, rather than a fault.
  static bool refused(int errorNumber) {
    return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS || errorNumber == ENOTSUP;
  }

  // Writes the new text to a new file and renames it over the real file; false when
  // the file must be written in place instead.
  bool replace(bool withStaleRemoval) {
    const std::string realPath = followLinks(configPath_);
    struct stat real {};
    if (::stat(realPath.c_str(), &real) != 0 || real.st_dev != status_.st_dev || real.st_ino != status_.st_ino) {
      return false;
    }
    if (withStaleRemoval) removeStaleReplacements(realPath);
    if (const int created = replacement_.create(realPath, 0600); created != 0) {
      if (refused(created)) return false;
      failWrite(created);
    }
    if (const int copied = copyAttributes(); copied != 0) {
      if (refused(copied)) return giveUpReplacement();
      failWrite(copied);
    }
    reserve(replacement_.descriptor());
    writeText(replacement_.descriptor());
    if (::fsync(replacement_.descriptor()) != 0) failWrite(errno);
    if (const int renamed = replacement_.renameOver(realPath); renamed != 0) {
      // A file mounted on its own cannot be renamed over; nor can one on another file
      // system.
      if (renamed == EBUSY || renamed == EXDEV) return giveUpReplacement();
      failWrite(renamed);
    }
    flushFolder(directoryOf(realPath));
    return true;
  }

  bool giveUpReplacement() {
    replacement_.discard();
    replacement_ = ReplacementFile();
    return false;
  }

  // Gives the new file the real file's owner, group, extended attributes and permission
  // bits, in this order: a change of owner clears set-user-ID bits, and an access ACL
  // sets the group bits.
  int copyAttributes() {
    const int to = replacement_.descriptor();
    if (::fchown(to, status_.st_uid, status_.st_gid) != 0) return errno;
    if (const int copied = copyExtendedAttributes(file_.get(), to); copied != 0) return copied;
    if (::fchmod(to, status_.st_mode & 07777) != 0) return errno;
    return 0;
  }

  static int copyExtendedAttributes(int from, int to) {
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

  // Reserves the space of the new text, so that a full disk is met before anything is
  // written.
  void reserve(int descriptor) {
    int result = 0;
    while ((result = ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(form_.size()))) != 0 &&
           errno == EINTR) {
    }
    if (result != 0 && errno != EOPNOTSUPP) failWrite(errno);
  }

  // Writes the new text from the start of descriptor; gives its length.
  std::size_t writeText(int descriptor) {
    std::size_t offset = 0;
    form_.write(chunkSize, [&](std::string_view chunk) { offset = writeAt(descriptor, chunk, offset); });
    return offset;
  }

  std::size_t writeAt(int descriptor, std::string_view text, std::size_t offset) {
    if (const int written = writeAllAt(descriptor, text, offset); written != 0) failWrite(written);
    return offset + text.size();
  }

  void flushFolder(const std::string& directory) {
    const FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen() && ::fsync(folder.get()) != 0 && errno != EINVAL) failWrite(errno);
  }

  // Overwrites the file as it stands. The signals that a user or a service manager sends
  // to stop a run wait until the text is complete.
  void writeInPlace() {
    sigset_t stopping{};
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, signal);
    sigset_t before{};
    ::pthread_sigmask(SIG_BLOCK, &stopping, &before);
    reserve(file_.get());
    const std::size_t size = writeText(file_.get());
    // A shorter text first covers the former tail with line feeds, which read back as
    // blank lines: whatever happens to the truncation, no former text follows the new.
    const auto formerSize = static_cast<std::size_t>(status_.st_size);
    if (size < formerSize) {
      const std::string lineFeeds(std::min(chunkSize, formerSize - size), '\n');
      for (std::size_t offset = size; offset < formerSize;) {
        offset = writeAt(file_.get(), std::string_view(lineFeeds).substr(0, formerSize - offset), offset);
      }
      if (::fsync(file_.get()) != 0) failWrite(errno);
      if (::ftruncate(file_.get(), static_cast<off_t>(size)) != 0) failWrite(errno);
    }
    if (::fsync(file_.get()) != 0) failWrite(errno);
    if (::close(file_.release()) != 0) failWrite(errno);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  const ConfigWrittenForm form_;
  const std::string configPath_;
  FileDescriptor file_;
  struct stat status_ {};
  ReplacementFile replacement_;
};

}  // namespace

void writeConfigFile(const ConfigDocument& document, const std::string& configPath, bool withStaleRemoval) {
  Rewrite(document, configPath).run(withStaleRemoval);
}
