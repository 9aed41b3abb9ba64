#include "file_locks.h"

#include <cerrno>

#include <fcntl.h>

#include "config_lock.h"
#include "system_error.h"

namespace {

// Whether the file system has no locks of open file descriptions (some network and
// user-space ones): the run goes on without them.
bool lockingUnsupported(int errorNumber) {
  return errorNumber == ENOLCK || errorNumber == EINVAL || errorNumber == EOPNOTSUPP;
}

}  // namespace

Outcome<bool> lockWholeFile(int descriptor, FileLock lock, const Deadline& deadline, const std::string& path) {
  int failed = 0;
  bool locked = false;
  const bool ended = retryUntil(deadline, [&] {
    struct flock whole {};
    whole.l_type = lock == FileLock::reading ? F_RDLCK : F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &whole) == 0) {
      locked = true;
      return true;
    }
    if (errno == EINTR) return false;
    if (errno != EAGAIN && errno != EACCES) {
      failed = errno;
      return true;
    }
    if (lock != FileLock::writing) return false;
    // Another writer's lock is waited for; a reader's is not.
    if (::fcntl(descriptor, F_OFD_GETLK, &whole) != 0) {
      failed = errno;
      return true;
    }
    return whole.l_type == F_RDLCK;
  });
  if (lockingUnsupported(failed)) return false;
  if (failed != 0) return lockFailure(path, support::systemErrorText(failed));
  if (!ended) return lockFailure(path, heldTooLong(deadline));
  return locked;
}

void unlockWholeFile(int descriptor) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  (void)::fcntl(descriptor, F_OFD_SETLK, &whole);
}
