#include "config_lock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fatal_report.h"
#include "system_error.h"

using config_document::systemErrorText;

namespace {

constexpr mode_t ownerOnly = 0600;
constexpr int creationAttempts = 10;

[[noreturn]] void failLock(const std::string& lockPath, const std::string& reason) {
  reportFatal("❌ Failed to lock config file: lock " + lockPath + ": " + reason + "\n");
}

// Whether the run goes on without a lock after the lock file could not be opened with
// errorNumber: where nothing can be written, or where the user may not.
bool goesOnUnlocked(int errorNumber) {
  if (errorNumber == ENOENT || errorNumber == EROFS) return true;
  return ::geteuid() != 0 && (errorNumber == EACCES || errorNumber == EPERM);
}

// Opens the lock file that stands in folder, when it is one this run may trust: a closed
// handle where the run goes on without a lock, nothing when the file was removed meanwhile.
std::optional<FileDescriptor> openExisting(const WalkedEntry& folder, const std::string& name,
                                           const std::string& lockPath) {
  ResolvedPath existing;
  existing.entry.descriptor =
      FileDescriptor(::openat(folder.descriptor.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!existing.entry.exists()) {
    if (errno == ENOENT) return std::nullopt;
    if (goesOnUnlocked(errno)) return FileDescriptor();
    failLock(lockPath, systemErrorText(errno));
  }
  struct stat& status = existing.entry.status;
  if (::fstat(existing.entry.descriptor.get(), &status) != 0) failLock(lockPath, systemErrorText(errno));
  if (S_ISLNK(status.st_mode)) failLock(lockPath, "a symbolic link, not the lock file");
  if (!S_ISREG(status.st_mode)) failLock(lockPath, "not a regular file");
  if (status.st_uid != ::geteuid()) {
    if (::geteuid() != 0) return FileDescriptor();  // root's lock file, which the user cannot open
    failLock(lockPath, "owned by uid " + std::to_string(status.st_uid) + ", not by the user who runs quorvel");
  }
  if (status.st_nlink != 1) failLock(lockPath, std::to_string(status.st_nlink) + " hard links, not one");
  existing.name = name;
  existing.folder = folder.copy();
  FileDescriptor lock = reopenEntry(existing, O_RDWR | O_NONBLOCK);
  if (!lock.isOpen()) {
    if (goesOnUnlocked(errno)) return FileDescriptor();
    failLock(lockPath, systemErrorText(errno));
  }
  // A lock file that others can open could be held by them; take that back. It is the
  // user's own, with this one name.
  if ((status.st_mode & 07777) != ownerOnly) ::fchmod(lock.get(), ownerOnly);
  return lock;
}

// Opens the lock file, creating it where it is missing; a closed handle where the run
// goes on without a lock.
FileDescriptor openLockFile(const WalkedEntry& folder, const std::string& name, const std::string& lockPath) {
  if (!folder.exists() || !S_ISDIR(folder.status.st_mode)) return FileDescriptor();
  for (int attempt = 0; attempt < creationAttempts; ++attempt) {
    FileDescriptor created(::openat(folder.descriptor.get(), name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, ownerOnly));
    if (created.isOpen()) {
      ::fchmod(created.get(), ownerOnly);  // whatever the umask left
      return created;
    }
    if (errno != EEXIST) {
      if (goesOnUnlocked(errno)) return FileDescriptor();
      failLock(lockPath, systemErrorText(errno));
    }
    if (std::optional<FileDescriptor> existing = openExisting(folder, name, lockPath)) return std::move(*existing);
    // Removed meanwhile: create it again.
  }
  failLock(lockPath, "removed again and again while it was opened");
}

double secondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Tries the lock until it is had or wait has passed; true when it is had. Only short
// sleeps in between, so no signal mask or disposition that the parent passed on can
// make the wait longer.
bool waitForLock(int descriptor, std::chrono::seconds wait, const std::string& lockPath) {
  constexpr long firstPause = 1'000'000;  // nanoseconds
  constexpr long longestPause = 50'000'000;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  long pause = firstPause;
  for (;;) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) failLock(lockPath, systemErrorText(errno));
    if (secondsSince(start) >= static_cast<double>(wait.count())) return false;
    const timespec sleep{0, pause};
    ::nanosleep(&sleep, nullptr);
    pause = std::min(pause * 2, longestPause);
  }
}

}  // namespace

FileDescriptor lockConfiguration(const WalkedEntry& folder, const std::string& name, const std::string& lockPath,
                                 std::chrono::seconds wait) {
  FileDescriptor lock = openLockFile(folder, name, lockPath);
  if (!lock.isOpen()) return lock;
  if (!waitForLock(lock.get(), wait, lockPath)) {
    failLock(lockPath, "held by another process for more than " + std::to_string(wait.count()) + " seconds");
  }
  return lock;
}
