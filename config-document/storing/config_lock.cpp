#include "config_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocked_signals.h"
#include "config_errors.h"
#include "replacement_file.h"
#include "system_error.h"

namespace config_document {

using support::retryUntil;

using support::systemErrorText;

namespace {

constexpr mode_t ownerOnly = 0600;

// How often a run tries again to lock a lock file that was replaced or removed meanwhile,
// and the report when it was every time.
constexpr int lockingAttempts = 100;
constexpr const char* replacedWhileLocked = "replaced or removed again and again while it was locked";

// The length that a run gives the lock files it makes, before they have a name: a hole,
// which takes no room on disk. A lock file of another length was made by someone else
// (an administrator, or a run of an earlier version that trusted any file of root's and
// made it private only later) and may have been open to other users once.
constexpr off_t lockFileLength = 11;

// Whether the run goes on without the lock file after it could not be opened or made
// with errorNumber: where nothing can be written.
bool goesOnUnlocked(int errorNumber) { return errorNumber == ENOENT || errorNumber == EROFS; }

// What stands at a lock file's name.
struct FoundLockFile {
  enum class Kind {
    missing,   // nothing: create one
    unusable,  // the run goes on without a lock
    refused,   // the run ends; reason says why
    trusted,   // a run's lock file, open in file
    foreign,   // a file that another user made or may have opened; to be replaced
  };
  Kind kind = Kind::missing;
  FileDescriptor file;
  struct stat status {};  // of a file found
  std::string reason;
  int errorNumber = 0;  // of a refusal that the system gave
};

FoundLockFile found(FoundLockFile::Kind kind, std::string reason = {}) {
  FoundLockFile lockFile;
  lockFile.kind = kind;
  lockFile.reason = std::move(reason);
  return lockFile;
}

// A lock file refused for the errno that the system gave.
FoundLockFile refusedBySystem(int errorNumber) {
  FoundLockFile lockFile = found(FoundLockFile::Kind::refused, systemErrorText(errorNumber));
  lockFile.errorNumber = errorNumber;
  return lockFile;
}

// Looks at what stands at name in folder.
FoundLockFile findLockFile(const WalkedEntry& folder, const std::string& name, const Deadline& deadline) {
  using Kind = FoundLockFile::Kind;
  WalkOutcome lookedUp = lookUpEntry(folder, name);
  if (!lookedUp) {
    const int errorNumber = lookedUp.error().errorNumber;
    return goesOnUnlocked(errorNumber) ? found(Kind::unusable) : refusedBySystem(errorNumber);
  }
  const ResolvedPath& existing = lookedUp.value();
  if (!existing.entry.exists()) return found(Kind::missing);
  const struct stat& status = existing.entry.status;
  if (S_ISLNK(status.st_mode)) return found(Kind::refused, "a symbolic link, not the lock file");
  if (!S_ISREG(status.st_mode)) return found(Kind::refused, "not a regular file");
  // No link left: another run replaced it after this one looked it up; look again.
  if (status.st_nlink == 0) return found(Kind::missing);
  if (status.st_nlink != 1) return found(Kind::refused, std::to_string(status.st_nlink) + " hard links, not one");
  // One that another user made (a service with the right to write root's folder) is
  // replaced, without being opened.
  if (status.st_uid != ::geteuid()) {
    FoundLockFile lockFile = found(Kind::foreign);
    lockFile.status = status;
    return lockFile;
  }
  FoundLockFile lockFile;
  lockFile.file = reopenEntry(existing, O_RDWR, deadline);
  if (!lockFile.file.isOpen()) {
    return goesOnUnlocked(errno) ? found(Kind::unusable) : refusedBySystem(errno);
  }
  const bool trusted = (status.st_mode & 07777) == ownerOnly && status.st_size == lockFileLength;
  lockFile.kind = trusted ? Kind::trusted : Kind::foreign;
  lockFile.status = status;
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
  if (result != 0) return goesOnUnlocked(result) ? found(Kind::unusable) : refusedBySystem(result);
  FoundLockFile created = found(Kind::trusted);
  created.file = lockFile.takeDescriptor();
  return created;
}

// Swaps a new lock file, locked before it has its name, for the foreign file found at
// name, which is then removed. Should the swap have displaced anything else (a lock file
// that another run put there since this run looked, and may hold), it is swapped back at
// once and found as missing, to look again: a run's lock file leaves the name only
// through the run that holds it. Every signal that can be blocked waits meanwhile.
// Gives the new lock file, locked.
FoundLockFile replaceLockFile(const WalkedEntry& folder, const std::string& name, const struct stat& foreign) {
  using Kind = FoundLockFile::Kind;
  ReplacementFile lockFile;
  int made = makeLockFile(folder, name, lockFile);
  // Named before it is locked: naming may put a copy in its place.
  if (made == 0) made = lockFile.name();
  if (made != 0) return goesOnUnlocked(made) ? found(Kind::unusable) : refusedBySystem(made);
  if (::flock(lockFile.descriptor(), LOCK_EX | LOCK_NB) != 0) return refusedBySystem(errno);
  const BlockedSignals blocked;
  if (const int swapped = lockFile.exchangeWith(name); swapped != 0) {
    if (swapped == ENOENT) return found(Kind::missing);
    return found(Kind::refused,
                 "another user may have it open, and it cannot be replaced: " + systemErrorText(swapped));
  }
  if (!nameHolds(folder.descriptor.get(), lockFile.hiddenName(), foreign)) {
    if (const int swapped = lockFile.exchangeWith(name); swapped != 0) {
      // The other run's lock file stays where the swap put it, never removed.
      lockFile.keepHiddenName();
      return found(Kind::refused, "swapped with another run's and not back: " + systemErrorText(swapped));
    }
    return found(Kind::missing);
  }
  lockFile.discard();
  FoundLockFile replaced = found(Kind::trusted);
  replaced.file = lockFile.takeDescriptor();
  return replaced;
}

}  // namespace

ConfigError lockFailure(const std::string& lockPath, const std::string& reason, ConfigError::Kind kind,
                        int errorNumber) {
  return ConfigError("lock " + lockPath + ": " + reason, kind, ConfigError::Step::lock, errorNumber);
}

ConfigError lockFailure(const std::string& lockPath, int errorNumber) {
  return lockFailure(lockPath, systemErrorText(errorNumber), kindOfSystemError(errorNumber), errorNumber);
}

ConfigError lockHeldFailure(const std::string& lockPath, const Deadline& deadline) {
  return lockFailure(lockPath,
                     "held by another process for more than " + std::to_string(deadline.wait().count()) + " seconds",
                     ConfigError::Kind::lockHeld);
}

ConfigResult<void> waitForLock(int descriptor, const Deadline& deadline, const std::string& lockPath) {
  int failed = 0;
  const bool ended = retryUntil(deadline, [&] {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) failed = errno;
    return failed != 0;
  });
  if (failed != 0) return lockFailure(lockPath, failed);
  if (!ended) return lockHeldFailure(lockPath, deadline);
  return {};
}

ConfigResult<FileDescriptor> lockConfiguration(const WalkedEntry& folder, const std::string& name,
                                               const std::string& lockPath, const Deadline& deadline) {
  using Kind = FoundLockFile::Kind;
  // Only root's runs take the lock file, which only root can open; others lock the file
  // itself when they write it, as root's runs do too.
  if (::geteuid() != 0 || !folder.exists() || !S_ISDIR(folder.status.st_mode)) return FileDescriptor();
  for (int attempt = 0; attempt < lockingAttempts; ++attempt) {
    FoundLockFile lockFile = findLockFile(folder, name, deadline);
    if (lockFile.kind == Kind::missing) lockFile = createLockFile(folder, name);
    if (lockFile.kind == Kind::foreign) lockFile = replaceLockFile(folder, name, lockFile.status);
    switch (lockFile.kind) {
      case Kind::missing: continue;  // made or removed meanwhile: look again
      case Kind::unusable: return FileDescriptor();
      case Kind::refused:
        return lockFile.errorNumber != 0 ? lockFailure(lockPath, lockFile.errorNumber)
                                         : lockFailure(lockPath, lockFile.reason, ConfigError::Kind::unsafePath);
      case Kind::foreign:
      case Kind::trusted: break;
    }
    if (ConfigResult<void> locked = waitForLock(lockFile.file.get(), deadline, lockPath); !locked)
      return locked.error();
    // Runs lock only the file that the name holds: a lock on a file that was replaced or
    // removed meanwhile keeps no other run out.
    struct stat locked {};
    if (::fstat(lockFile.file.get(), &locked) == 0 && nameHolds(folder.descriptor.get(), name, locked)) {
      // What replacements of foreign lock files that a run did not finish left behind.
      removeStaleReplacements(folder.descriptor.get(), name, {});
      return std::move(lockFile.file);
    }
  }
  return lockFailure(lockPath, replacedWhileLocked, ConfigError::Kind::changedByAnotherProgram);
}

}  // namespace config_document
