#include "config_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fatal_report.h"
#include "replacement_file.h"
#include "system_error.h"

using config_document::systemErrorText;

namespace {

constexpr mode_t ownerOnly = 0600;
constexpr int lockingAttempts = 100;

// The length that a run gives the lock files it makes, before they have a name: a hole,
// which takes no room on disk. A lock file of another length was made by someone else
// (an administrator, or a run of an earlier version that trusted any file of root's and
// made it private only later) and may have been open to other users once.
constexpr off_t lockFileLength = 11;

[[noreturn]] void failLock(const std::string& lockPath, const std::string& reason) {
  reportFatal("❌ Failed to lock config file: lock " + lockPath + ": " + reason + "\n");
}

// Whether the run goes on without a lock after the lock file could not be opened or made
// with errorNumber: where nothing can be written, or where the user may not.
bool goesOnUnlocked(int errorNumber) {
  if (errorNumber == ENOENT || errorNumber == EROFS) return true;
  return ::geteuid() != 0 && (errorNumber == EACCES || errorNumber == EPERM);
}

// What stands at a lock file's name.
struct FoundLockFile {
  enum class Kind {
    missing,   // nothing: create one
    unusable,  // the run goes on without a lock
    refused,   // the run ends; reason says why
    trusted,   // a run's lock file, open in file
    foreign,   // the user's own file, which another user may have opened; to be replaced
  };
  Kind kind = Kind::missing;
  FileDescriptor file;
  std::string reason;
};

FoundLockFile found(FoundLockFile::Kind kind, std::string reason = {}) {
  FoundLockFile lockFile;
  lockFile.kind = kind;
  lockFile.reason = std::move(reason);
  return lockFile;
}

// Looks at what stands at name in folder.
FoundLockFile findLockFile(const WalkedEntry& folder, const std::string& name, const Deadline& deadline) {
  using Kind = FoundLockFile::Kind;
  ResolvedPath existing;
  existing.entry.descriptor =
      FileDescriptor(::openat(folder.descriptor.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!existing.entry.exists()) {
    if (errno == ENOENT) return found(Kind::missing);
    if (goesOnUnlocked(errno)) return found(Kind::unusable);
    return found(Kind::refused, systemErrorText(errno));
  }
  struct stat& status = existing.entry.status;
  if (::fstat(existing.entry.descriptor.get(), &status) != 0) return found(Kind::refused, systemErrorText(errno));
  if (S_ISLNK(status.st_mode)) return found(Kind::refused, "a symbolic link, not the lock file");
  if (!S_ISREG(status.st_mode)) return found(Kind::refused, "not a regular file");
  if (status.st_uid != ::geteuid()) {
    if (::geteuid() != 0) return found(Kind::unusable);  // root's lock file, which the user cannot open
    return found(Kind::refused, "owned by uid " + std::to_string(status.st_uid) + ", not by the user who runs quorvel");
  }
  if (status.st_nlink != 1) return found(Kind::refused, std::to_string(status.st_nlink) + " hard links, not one");
  existing.name = name;
  existing.folder = folder.copy();
  FoundLockFile lockFile;
  lockFile.file = reopenEntry(existing, O_RDWR, deadline);
  if (!lockFile.file.isOpen()) {
    return goesOnUnlocked(errno) ? found(Kind::unusable) : found(Kind::refused, systemErrorText(errno));
  }
  const bool trusted = (status.st_mode & 07777) == ownerOnly && status.st_size == lockFileLength;
  lockFile.kind = trusted ? Kind::trusted : Kind::foreign;
  return lockFile;
}

// A complete new lock file in folder, still without a name; its errno when none can be
// made.
int makeLockFile(const WalkedEntry& folder, const std::string& name, ReplacementFile& lockFile) {
  if (const int created = lockFile.create(folder.descriptor.get(), name, ownerOnly); created != 0) return created;
  if (::fchmod(lockFile.descriptor(), ownerOnly) != 0) return errno;  // whatever the umask left
  return ::ftruncate(lockFile.descriptor(), lockFileLength) == 0 ? 0 : errno;
}

// Gives a new lock file the name, where nothing stands there: its descriptor, a closed
// one when something stood there meanwhile; found as unusable or refused when no lock
// file can be made.
FoundLockFile createLockFile(const WalkedEntry& folder, const std::string& name) {
  using Kind = FoundLockFile::Kind;
  ReplacementFile lockFile;
  int result = makeLockFile(folder, name, lockFile);
  if (result == 0) result = lockFile.linkTo(name);
  if (result == EEXIST) return found(Kind::missing);
  if (result != 0)
    return goesOnUnlocked(result) ? found(Kind::unusable) : found(Kind::refused, systemErrorText(result));
  FoundLockFile created = found(Kind::trusted);
  created.file = lockFile.takeDescriptor();
  return created;
}

// Swaps a new lock file, locked before it has its name, with the foreign one at name.
// What the swap displaced is removed; when that was a run's lock file (another run put it
// there since this one looked), its lock is waited for too, since another run may hold
// it. Gives the new lock file, locked; a closed one when nothing stood at the name.
FoundLockFile replaceLockFile(const WalkedEntry& folder, const std::string& name, const std::string& lockPath,
                              const Deadline& deadline) {
  using Kind = FoundLockFile::Kind;
  ReplacementFile lockFile;
  if (const int made = makeLockFile(folder, name, lockFile); made != 0) {
    return goesOnUnlocked(made) ? found(Kind::unusable) : found(Kind::refused, systemErrorText(made));
  }
  if (::flock(lockFile.descriptor(), LOCK_EX | LOCK_NB) != 0) return found(Kind::refused, systemErrorText(errno));
  if (const int swapped = lockFile.exchangeWith(name); swapped != 0) {
    if (swapped == ENOENT) return found(Kind::missing);
    return found(Kind::refused,
                 "another user may have it open, and it cannot be replaced: " + systemErrorText(swapped));
  }
  FoundLockFile displaced = findLockFile(folder, lockFile.hiddenName(), deadline);
  if (displaced.kind == Kind::trusted && !waitForLock(displaced.file.get(), deadline, lockPath)) {
    failLockHeld(lockPath, deadline);
  }
  lockFile.discard();
  FoundLockFile replaced = found(Kind::trusted);
  replaced.file = lockFile.takeDescriptor();
  return replaced;
}

bool nameHolds(const WalkedEntry& folder, const std::string& name, int descriptor) {
  struct stat named {};
  struct stat held {};
  return ::fstatat(folder.descriptor.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(descriptor, &held) == 0 && sameFile(named, held);
}

}  // namespace

bool waitForLock(int descriptor, const Deadline& deadline, const std::string& lockPath) {
  return retryUntil(deadline, [&] {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) failLock(lockPath, systemErrorText(errno));
    return false;
  });
}

void failLockHeld(const std::string& lockPath, const Deadline& deadline) {
  failLock(lockPath, "held by another process for more than " + std::to_string(deadline.wait().count()) + " seconds");
}

FileDescriptor lockConfiguration(const WalkedEntry& folder, const std::string& name, const std::string& lockPath,
                                 const Deadline& deadline) {
  using Kind = FoundLockFile::Kind;
  if (!folder.exists() || !S_ISDIR(folder.status.st_mode)) return FileDescriptor();
  for (int attempt = 0; attempt < lockingAttempts; ++attempt) {
    FoundLockFile lockFile = findLockFile(folder, name, deadline);
    if (lockFile.kind == Kind::missing) lockFile = createLockFile(folder, name);
    if (lockFile.kind == Kind::foreign) lockFile = replaceLockFile(folder, name, lockPath, deadline);
    switch (lockFile.kind) {
      case Kind::missing: continue;  // made or removed meanwhile: look again
      case Kind::unusable: return FileDescriptor();
      case Kind::refused: failLock(lockPath, lockFile.reason);
      case Kind::foreign:
      case Kind::trusted: break;
    }
    if (!waitForLock(lockFile.file.get(), deadline, lockPath)) failLockHeld(lockPath, deadline);
    // Runs lock only the file that the name holds: a lock on a file that was replaced or
    // removed meanwhile keeps no other run out.
    if (nameHolds(folder, name, lockFile.file.get())) return std::move(lockFile.file);
  }
  failLock(lockPath, "replaced or removed again and again while it was locked");
}
