#include "file_locks.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>

#include "config_lock.h"
#include "system_error.h"

namespace config_document {

using support::retryUntil;

namespace {

// The byte that only writers lock: the last one a file can have, which no text reaches.
constexpr off_t writersByte = std::numeric_limits<off_t>::max();

// Whether the file system has no locks of open file descriptions (some network and
// user-space ones): the run goes on without them.
bool lockingUnsupported(int errorNumber) {
  return errorNumber == ENOLCK || errorNumber == EINVAL || errorNumber == EOPNOTSUPP;
}

struct flock rangeOf(FileLock lock) {
  struct flock range {};
  range.l_whence = SEEK_SET;
  switch (lock) {
    case FileLock::reading:  // every byte but the writers'
      range.l_type = F_RDLCK;
      range.l_len = writersByte;
      break;
    case FileLock::writing:
      range.l_type = F_WRLCK;
      range.l_start = writersByte;
      range.l_len = 1;
      break;
    case FileLock::writingWithReaders:  // to the end of every file
      range.l_type = F_WRLCK;
      break;
  }
  return range;
}

}  // namespace

ConfigResult<bool> lockWholeFile(int descriptor, FileLock lock, const Deadline& deadline, const std::string& path) {
  int failed = 0;
  bool locked = false;
  const bool ended = retryUntil(deadline, [&] {
    struct flock range = rangeOf(lock);
    if (::fcntl(descriptor, F_OFD_SETLK, &range) == 0) {
      locked = true;
      return true;
    }
    if (errno == EINTR) return false;
    if (errno != EAGAIN && errno != EACCES) {
      failed = errno;
      return true;
    }
    if (lock != FileLock::writing) return false;
    // Another writer's lock is waited for; a read lock on the writers' byte is no run's,
    // and anyone who may read the file can take it: it is not.
    if (::fcntl(descriptor, F_OFD_GETLK, &range) != 0) {
      failed = errno;
      return true;
    }
    return range.l_type == F_RDLCK;
  });
  if (lockingUnsupported(failed)) return false;
  if (failed != 0) return lockFailure(path, failed);
  if (!ended) return lockHeldFailure(path, deadline);
  return locked;
}

void unlockWholeFile(int descriptor) {
  struct flock whole {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  (void)::fcntl(descriptor, F_OFD_SETLK, &whole);
}

}  // namespace config_document
