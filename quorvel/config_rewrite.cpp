#include "config_rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "config_lock.h"
#include "file_calls.h"
#include "file_kind.h"
#include "held_signals.h"
#include "system_error.h"

using support::isReadableFileKind;
using support::systemErrorText;

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

// Errors after which the replacement is given up for a write in place: what the folder
// or the file system does not allow, rather than a fault.
bool refused(int errorNumber) {
  return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS || errorNumber == ENOTSUP;
}

// The names of the extended attributes of the file open at descriptor, or the errno.
int listAttributes(int descriptor, std::vector<std::string>& names) {
  std::vector<char> list(1024);
  ssize_t length = 0;
  while ((length = ::flistxattr(descriptor, list.data(), list.size())) < 0 && errno == ERANGE) {
    list.resize(list.size() * 2);
  }
  if (length < 0) return errno == ENOTSUP ? 0 : errno;
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    names.emplace_back(list.data() + at);
    at += names.back().size() + 1;
  }
  return 0;
}

// Gives to every extended attribute that from has, and takes from to every one that from
// lacks (an ACL or a label that the folder gave it).
int copyExtendedAttributes(int from, int to) {
  std::vector<std::string> names;
  if (const int listed = listAttributes(from, names); listed != 0) return listed;
  std::vector<char> value(1024);
  for (const std::string& name : names) {
    ssize_t size = 0;
    while ((size = ::fgetxattr(from, name.c_str(), value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 2);
    }
    if (size < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) return errno;
  }
  std::vector<std::string> given;
  if (const int listed = listAttributes(to, given); listed != 0) return listed;
  const std::set<std::string> kept(names.begin(), names.end());
  for (const std::string& name : given) {
    if (!kept.contains(name) && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return errno;
  }
  return 0;
}

}  // namespace

void ConfigRewrite::Sink::write(std::string_view text) {
  if (same_ && !sameAsFormer(text)) startNewText();
  if (!same_ && error == 0 && descriptor >= 0) error = writeAllAt(descriptor, text, size);
  size += text.size();
}

bool ConfigRewrite::Sink::unchanged() const {
  return same_ && size == static_cast<std::size_t>(rewrite_.status_.st_size);
}

bool ConfigRewrite::Sink::sameAsFormer(std::string_view text) {
  const auto formerSize = static_cast<std::size_t>(rewrite_.status_.st_size);
  if (text.size() > formerSize - size) return false;
  // No larger than the text at hand, and not cleared: fresh pages cost a fault each.
  const std::size_t pieceSize = std::min(std::size_t{64} * 1024, text.size());
  if (formerCapacity_ < pieceSize) {
    former_ = std::make_unique_for_overwrite<char[]>(pieceSize);
    formerCapacity_ = pieceSize;
  }
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t count = std::min(formerCapacity_, text.size() - offset);
    const int read = readAllAt(rewrite_.opened_.get(), former_.get(), count, size + offset);
    if (read != 0 || std::memcmp(former_.get(), text.data() + offset, count) != 0) return false;
    offset += count;
  }
  return true;
}

void ConfigRewrite::Sink::startNewText() {
  if (!same_) return;
  same_ = false;
  descriptor = rewrite_.makeNewTextFile(error);
  if (descriptor >= 0 && error == 0) error = copyStart(rewrite_.opened_.get(), descriptor, size);
}

RunFailure ConfigRewrite::writeFailure(int errorNumber) const {
  return systemFailure(Stage::write, "write", configPath_, errorNumber);
}

RunFailure ConfigRewrite::replacedFailure() const {
  return {Stage::write, "write " + configPath_ + ": replaced by another program during the run"};
}

Outcome<> ConfigRewrite::open() {
  const mode_t mode = file_.entry.status.st_mode;
  // A folder is opened for reading, and its read fails.
  if (!isReadableFileKind(mode)) return RunFailure{Stage::load, "open " + configPath_ + ": not a regular file"};
  if (S_ISREG(mode)) {
    opened_ = reopenEntry(file_, O_RDWR, deadline_);
    if (!opened_.isOpen()) openError_ = errno;
  } else {
    openError_ = EISDIR;
  }
  if (!opened_.isOpen()) opened_ = reopenEntry(file_, O_RDONLY, deadline_);
  if (!opened_.isOpen() || ::fstat(opened_.get(), &status_) != 0) {
    return systemFailure(Stage::load, "open", configPath_, errno);
  }
  return {};
}

Outcome<bool> ConfigRewrite::takeTurns(bool lockFileHeld, HeldOutput& output) {
  const bool othersMayWrite = status_.st_uid != ::geteuid() || (status_.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!lockFileHeld || othersMayWrite) {
    if (Outcome<> locked = waitForLock(opened_.get(), deadline_, configPath_); !locked) return locked.error();
    if (!nameHoldsFile()) return false;
    output.hold(FileDescriptor(::fcntl(opened_.get(), F_DUPFD_CLOEXEC, 0)));
  }
  soleWriter_ = lockFileHeld && !othersMayWrite;
  return true;
}

int ConfigRewrite::makeNewTextFile(int& error) {
  if (openError_ != 0) return -1;  // reported by store
  if (status_.st_nlink == 1) {
    const int folder = file_.folder.descriptor.get();
    // New files that runs which died left behind are removed only where no run of
    // another user, which takes no lock file, may be writing one.
    if (soleWriter_) removeStaleReplacements(folder, file_.name);
    const int created = replacement_.create(folder, file_.name, 0600);
    if (created == 0) {
      replacing_ = true;
      return replacement_.descriptor();
    }
    if (!refused(created)) {
      error = created;
      return -1;
    }
  }
  gathered_ = FileDescriptor(::memfd_create("quorvel", MFD_CLOEXEC));
  if (!gathered_.isOpen()) error = errno;
  return gathered_.get();
}

Outcome<> ConfigRewrite::store() {
  if (openError_ != 0) return systemFailure(Stage::openForWriting, "open", configPath_, openError_);
  if (sink_.unchanged()) return {};
  // A new text that is the former one's start, cut short, has no file yet.
  sink_.startNewText();
  if (sink_.error != 0) return writeFailure(sink_.error);
  return replacing_ ? storeReplacement() : copyInPlace(gathered_.get(), sink_.size);
}

Outcome<> ConfigRewrite::storeReplacement() {
  const int newFile = replacement_.descriptor();
  if (const int given = giveAttributes(newFile); given != 0) {
    if (!refused(given)) return writeFailure(given);
    // What a new file cannot be given, the file keeps: the text goes over it in place.
    Outcome<> copied = copyInPlace(newFile, sink_.size);
    replacement_.discard();
    return copied;
  }
  if (::fsync(newFile) != 0) return writeFailure(errno);
  // The descriptor stays open for a copy in place, should the rename be refused.
  const FileDescriptor copy(::fcntl(newFile, F_DUPFD_CLOEXEC, 0));
  const int renamed = replacement_.renameOver(file_.name, [this] { return nameHoldsFile(); });
  if (renamed == ESTALE) return replacedFailure();
  if (renamed != 0) {
    // A file mounted on its own cannot be renamed over; nor can one on another file
    // system. The new text is copied over it in place.
    if ((renamed != EBUSY && renamed != EXDEV) || !copy.isOpen()) return writeFailure(renamed);
    replacement_.discard();
    return copyInPlace(copy.get(), sink_.size);
  }
  if (const int flushed = flushFolder(file_.folder.descriptor.get()); flushed != 0) {
    return RunFailure{Stage::flushFolder, "fsync " + file_.folder.path + ": " + systemErrorText(flushed) +
                                              "; the new text is in " + configPath_ +
                                              " but may not survive a power cut"};
  }
  return {};
}

// Gives the new file the file's owner, group, extended attributes and permission bits,
// in this order, once its text is written: a change of owner, like a write, clears
// set-user-ID bits and capabilities, and an access ACL sets the group bits.
int ConfigRewrite::giveAttributes(int to) {
  if (::fchown(to, status_.st_uid, status_.st_gid) != 0) return errno;
  if (const int copied = copyExtendedAttributes(opened_.get(), to); copied != 0) return copied;
  if (::fchmod(to, status_.st_mode & 07777) != 0) return errno;
  return 0;
}

bool ConfigRewrite::nameHoldsFile() const { return nameHolds(file_.folder.descriptor.get(), file_.name, status_); }

// Copies size bytes of source over the file, which is open for writing, when its name
// still holds it. Every signal that can be held back waits until the text is complete
// (or, after a failure, until the run ends), and nothing is allocated once the first byte
// is written, so that neither a signal nor a lack of memory can end the run with a mix
// of the two texts.
Outcome<> ConfigRewrite::copyInPlace(int source, std::size_t size) {
  if (!nameHoldsFile()) return replacedFailure();
  std::vector<char> buffer(std::min(chunkSize, std::max<std::size_t>(size, 1)));
  const std::string lineFeeds(chunkSize, '\n');
  HeldSignals held;
  const auto failed = [&](int errorNumber) {
    held.keepUntilExit();
    return writeFailure(errorNumber);
  };
  const int file = opened_.get();
  if (const int reserved = reserveSpace(file, size); reserved != 0) return failed(reserved);
  for (std::size_t offset = 0; offset < size;) {
    const ssize_t count =
        ::pread(source, buffer.data(), std::min(buffer.size(), size - offset), static_cast<off_t>(offset));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return failed(count < 0 ? errno : EIO);
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(count));
    if (const int written = writeAllAt(file, piece, offset); written != 0) return failed(written);
    offset += static_cast<std::size_t>(count);
  }
  // Whatever stands after the new text now (the former text's tail, or what another
  // program wrote meanwhile) is cut off. It is first covered with line feeds, which read
  // back as blank lines, so that a truncation that fails leaves no former text after the
  // new. Covering may be refused (a file-size limit below the former length); the
  // truncation, which a limit never refuses, then decides alone. The file may have grown
  // past what a std::size_t counts on a 32-bit machine.
  struct stat now {};
  if (::fstat(file, &now) != 0) return failed(errno);
  const auto currentSize = static_cast<std::uint64_t>(now.st_size);
  if (size < currentSize) {
    int covered = 0;
    for (std::uint64_t offset = size; offset < currentSize && covered == 0;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(lineFeeds.size(), currentSize - offset));
      covered = writeAllAt(file, std::string_view(lineFeeds).substr(0, count), offset);
      offset += count;
    }
    if (covered == 0 && ::fsync(file) != 0) return failed(errno);
    if (::ftruncate(file, static_cast<off_t>(size)) != 0) return failed(covered != 0 ? covered : errno);
  }
  if (::fsync(file) != 0) return failed(errno);
  if (::close(opened_.release()) != 0) return failed(errno);
  return {};
}
