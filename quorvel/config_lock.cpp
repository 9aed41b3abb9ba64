#include "config_lock.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "fatal_report.h"

namespace {

volatile std::sig_atomic_t waitEnded = 0;

void endWait(int /*signal*/) { waitEnded = 1; }

// Blocks in flock until the lock is had or wait has passed; true when it is had.
bool waitForLock(int descriptor, std::chrono::seconds wait) {
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
  // The timer's signal interrupts the blocked flock (no SA_RESTART).
  struct sigaction onTimer {};
  onTimer.sa_handler = endWait;
  sigemptyset(&onTimer.sa_mask);
  struct sigaction before {};
  ::sigaction(SIGALRM, &onTimer, &before);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(wait.count());
  waitEnded = 0;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  bool locked = false;
  while (!locked && waitEnded == 0) {
    locked = ::flock(descriptor, LOCK_EX) == 0;
    if (!locked && errno != EINTR) break;
  }
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  return locked || ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

FileDescriptor lockConfiguration(const std::string& lockPath, std::chrono::seconds wait) {
  constexpr mode_t ownerOnly = 0600;
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, ownerOnly));
  if (!lock.isOpen()) return lock;
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)) return FileDescriptor();
  // A lock file that others can open could be held by them; take that back.
  if ((status.st_mode & 07777) != ownerOnly && status.st_uid == ::geteuid()) ::fchmod(lock.get(), ownerOnly);
  if (!waitForLock(lock.get(), wait)) {
    reportFatal("❌ Failed to lock config file: lock " + lockPath + ": held by another process for more than " +
                std::to_string(wait.count()) + " seconds\n");
  }
  return lock;
}
