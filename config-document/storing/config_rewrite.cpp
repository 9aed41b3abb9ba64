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

#include "blocked_signals.h"
#include "config_errors.h"
#include "config_lock.h"
#include "file_calls.h"
#include "file_kind.h"
#include "file_locks.h"
#include "file_state.h"
#include "system_error.h"

namespace config_document {

using support::readAllAt;

using support::isReadableFileKind;
using support::systemErrorText;

namespace {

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

ConfigError ConfigRewrite::writeFailure(int errorNumber) const {
  return systemFailure(ConfigError::Step::write, "write", configPath_, errorNumber);
}

ConfigError ConfigRewrite::replacedFailure() const {
  return ConfigError("write " + configPath_ + ": replaced by another program during the run",
                     ConfigError::Kind::changedByAnotherProgram, ConfigError::Step::write);
}

ConfigError ConfigRewrite::changedFailure() const {
  return ConfigError("write " + configPath_ + ": changed by another program during the run",
                     ConfigError::Kind::changedByAnotherProgram, ConfigError::Step::write);
}

ConfigResult<ConfigRewrite::Turn> ConfigRewrite::open(bool lockedForWriting) {
  const mode_t mode = file_.entry.status.st_mode;
  // A folder is opened for reading, and its read fails.
  if (!isReadableFileKind(mode)) return notRegularFileFailure(ConfigError::Step::load, configPath_);
  opened_ = reopenEntry(file_, O_RDONLY, deadline_);
  if (!opened_.isOpen()) return systemFailure(ConfigError::Step::load, "open", configPath_, errno);
  openError_ = S_ISREG(mode) ? writeAccessError(file_.entry.descriptor.get()) : EISDIR;
  Turn turn = Turn::store;
  if (S_ISREG(mode)) {
    const ConfigResult<Turn> locked = lockForReading(lockedForWriting);
    if (!locked) return locked.error();
    turn = locked.value();
  }
  // The state that the text is read in, once no writer can be in the middle of it.
  if (::fstat(opened_.get(), &status_) != 0) return systemFailure(ConfigError::Step::load, "open", configPath_, errno);
  return turn;
}

ConfigResult<ConfigRewrite::Turn> ConfigRewrite::lockForReading(bool lockedForWriting) {
  if (lockedForWriting && openError_ == 0) {
    writable_ = reopenEntry(file_, O_RDWR, deadline_);
    if (!writable_.isOpen()) {
      openError_ = errno;  // reported by store, after the listing
    } else {
      const ConfigResult<bool> locked = lockWholeFile(writable_.get(), FileLock::writing, deadline_, configPath_);
      if (!locked) return locked.error();
      if (locked.value()) {
        // Replaced while this run waited for its lock.
        struct stat status {};
        const bool held =
            ::fstat(writable_.get(), &status) == 0 && nameHolds(file_.folder.descriptor.get(), file_.name, status);
        return held ? Turn::store : Turn::walkAgain;
      }
      // Where the file system has no such locks, or the writers' byte is held by a reader
      // that is no run, the text is read as at the first attempt.
      writable_.reset();
    }
  }
  const ConfigResult<bool> locked = lockWholeFile(opened_.get(), FileLock::reading, deadline_, configPath_);
  if (!locked) return locked.error();
  return Turn::store;
}

bool ConfigRewrite::changedWhileRead() {
  struct stat now {};
  const bool changed = ::fstat(opened_.get(), &now) != 0 || !sameState(now, status_);
  unlockWholeFile(opened_.get());
  return changed;
}

ConfigResult<ConfigRewrite::Turn> ConfigRewrite::takeTurn() {
  const int folder = file_.folder.descriptor.get();
  // No name left: another run replaced the file after this one opened it (walk to the
  // new one), or, where the name still holds it, another mount namespace replaced the file
  // bound into this one, whose text nobody else sees any more, and which will never see a
  // text written to it.
  if (status_.st_nlink == 0) {
    if (!nameHoldsFile()) return Turn::walkAgain;
    return replacedFailure();
  }
  if (sink_.unchanged() || openError_ != 0) {
    removeStaleReplacements(folder, file_.name, replacement_.hiddenName());
    return Turn::store;
  }
  // A new text that is the former one's start, cut short, has no file yet: it gets one
  // now, which tells how it will be stored.
  sink_.startNewText();
  if (!writable_.isOpen()) {
    writable_ = reopenEntry(file_, O_RDWR, deadline_);
    if (!writable_.isOpen()) {
      openError_ = errno;  // reported by store, after the listing
      return Turn::store;
    }
    // A text written in place waits for readers too; a new file swapped in leaves them
    // the file they read.
    const ConfigResult<bool> locked =
        replacing_ ? lockWholeFile(writable_.get(), FileLock::writing, deadline_, configPath_) : lockOutReaders();
    if (!locked) return locked.error();
  }
  if (!nameHoldsFile()) return Turn::walkAgain;
  if (!unchangedSinceRead()) return Turn::readAgain;
  removeStaleReplacements(folder, file_.name, replacement_.hiddenName());
  return Turn::store;
}

bool ConfigRewrite::unchangedSinceRead() const {
  struct stat now {};
  return ::fstat(writable_.get(), &now) == 0 && sameState(now, status_);
}

int ConfigRewrite::makeNewTextFile(int& error) {
  if (openError_ != 0) return -1;  // reported by store
  const int folder = file_.folder.descriptor.get();
  // A new file could not be renamed out of an append-only folder, nor removed.
  if (status_.st_nlink == 1 && !isAppendOnly(folder)) {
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

ConfigResult<bool> ConfigRewrite::store() {
  if (openError_ != 0) return systemFailure(ConfigError::Step::openForWriting, "open", configPath_, openError_);
  if (sink_.unchanged()) return true;
  // A new text that is the former one's start, cut short, has no file yet.
  sink_.startNewText();
  if (sink_.error != 0) {
    if (!unchangedSinceRead()) return false;  // the former text was cut short meanwhile
    return writeFailure(sink_.error);
  }
  return replacing_ ? storeReplacement() : copyInPlace(gathered_.get(), sink_.size);
}

ConfigResult<bool> ConfigRewrite::storeReplacement() {
  // Named first: a file that cannot be linked by its descriptor is copied to get a name,
  // and the copy is what gets the attributes.
  if (const int named = replacement_.name(); named != 0) return writeFailure(named);
  if (const int given = giveAttributes(replacement_.descriptor()); given != 0) {
    if (!refused(given)) return writeFailure(given);
    // What a new file cannot be given, the file keeps: the text goes over it in place.
    ConfigResult<bool> copied = copyInPlace(replacement_.descriptor(), sink_.size);
    replacement_.discard();
    return copied;
  }
  if (::fsync(replacement_.descriptor()) != 0) return writeFailure(errno);
  // Kept open, with the write lock it has had since it was made, for a copy in place
  // should the swap be refused; a run that opens it once it has the name waits meanwhile.
  newFile_ = FileDescriptor(::fcntl(replacement_.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!newFile_.isOpen()) return writeFailure(errno);
  if (const int closed = replacement_.close(); closed != 0) return writeFailure(closed);
  return exchangeReplacement();
}

ConfigResult<bool> ConfigRewrite::exchangeReplacement() {
  const BlockedSignals blocked;
  if (!nameHoldsFile() || !unchangedSinceRead()) return false;
  int exchanged = replacement_.exchangeWith(file_.name);
  if (exchanged == EINVAL) {
    // A file system that cannot swap names: the name, checked under the write lock,
    // readers waited for, is renamed over; a program that takes no lock can still save
    // its file in between.
    if (const ConfigResult<bool> locked = lockOutReaders(); !locked) return locked.error();
    if (!nameHoldsFile() || !unchangedSinceRead()) return false;
    exchanged = replacement_.renameOver(file_.name);
  } else if (exchanged == 0) {
    // What the swap displaced now has the new file's hidden name: the file that was read,
    // as it was read, or another program's, which is put back.
    struct stat displaced {};
    const bool found = ::fstatat(file_.folder.descriptor.get(), replacement_.hiddenName().c_str(), &displaced,
                                 AT_SYMLINK_NOFOLLOW) == 0;
    const bool same = found && sameFile(displaced, status_);
    if (!same || displaced.st_size != status_.st_size || displaced.st_mtim.tv_sec != status_.st_mtim.tv_sec ||
        displaced.st_mtim.tv_nsec != status_.st_mtim.tv_nsec) {
      if (const int back = replacement_.exchangeWith(file_.name); back != 0) {
        // The other program's file is kept, under a name that no run takes for a file
        // left behind, which the report gives.
        const std::string kept = file_.folder.path + "/" + replacement_.keepAside();
        return ConfigError(replacedFailure().message() + "; its file could not be put back (" + systemErrorText(back) +
                               ") and is now " + kept,
                           ConfigError::Kind::changedByAnotherProgram, ConfigError::Step::write, back);
      }
      replacement_.discard();
      return false;
    }
  }
  // Nothing left at the name to swap with: another program removed it.
  if (exchanged == ENOENT) return replacedFailure();
  if (exchanged != 0) {
    // A file mounted on its own cannot be renamed over; nor can one on another file
    // system, nor out of an append-only folder. The new text is copied over it in place.
    if (exchanged != EBUSY && exchanged != EXDEV && exchanged != EPERM) return writeFailure(exchanged);
    replacement_.discard();
    return copyInPlace(newFile_.get(), sink_.size);
  }
  replacement_.discard();  // the former file
  if (const int flushed = flushFolder(file_.folder.descriptor.get()); flushed != 0) {
    return ConfigError("fsync " + file_.folder.path + ": " + systemErrorText(flushed) + "; the new text is in " +
                           configPath_ + " but may not survive a power cut",
                       kindOfSystemError(flushed), ConfigError::Step::flushFolder, flushed);
  }
  return true;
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

ConfigResult<bool> ConfigRewrite::lockOutReaders() {
  if (!readersLockedOut_) {
    const ConfigResult<bool> locked =
        lockWholeFile(writable_.get(), FileLock::writingWithReaders, deadline_, configPath_);
    if (!locked) return locked.error();
    readersLockedOut_ = locked.value();
  }
  return readersLockedOut_;
}

bool ConfigRewrite::nameHoldsFile() const { return nameHolds(file_.folder.descriptor.get(), file_.name, status_); }

}  // namespace config_document
