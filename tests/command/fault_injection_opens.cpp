// The calls of the fault-injection library that open, close or check files: no-proc,
// no-unnamed-files, close-error, no-faccessat2 and faccessat-refused, and the record of
// the devices and watched files opened for writing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "fault_injection.h"

using namespace fault_injection;  // NOLINT(google-build-using-namespace)

namespace {

// Goes through next for all three calls, so that keeping the log is not itself traced, counted,
// failed or recorded as another open.
void appendLine(const char* log, const std::string& line) {
  const int file = next<int (*)(const char*, int, ...)>("open")(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  next<ssize_t (*)(int, const void*, size_t)>("write")(file, line.data(), line.size());
  next<int (*)(int)>("close")(file);
}

// Records a device, FIFO or socket that descriptor opened for writing, and a watched
// regular file.
int checkOpened(int descriptor, int flags) {
  const char* const devices = std::getenv("QUORVEL_TEST_DEVICES");
  const char* const files = std::getenv("QUORVEL_TEST_WRITE_OPENS");
  // The access mode is compared as a whole because O_RDONLY is zero and cannot be tested as a bit.
  // A failed open returns here too, as do runs that ask for neither record.
  if (descriptor < 0 || (devices == nullptr && files == nullptr) || (flags & O_ACCMODE) == O_RDONLY) {
    return descriptor;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) return descriptor;
  // Taken from the open descriptor, not from the caller's path, so links and relative names are
  // already followed.
  const std::string target = targetOf(descriptor);
  if (S_ISREG(status.st_mode)) {
    // A regular file is recorded only when watched, while the branch below takes devices, FIFOs
    // and sockets wherever they are, except /dev/null.
    if (files != nullptr && isWatched(target)) appendLine(files, target + "\n");
  } else if (devices != nullptr && target != "/dev/null") {
    appendLine(devices, target + "\n");
  }
  return descriptor;
}

int openWith(const char* function, const char* path, int flags, std::va_list arguments) {
  // The caller passes a mode only with these flags, and reading an argument that was not passed is
  // undefined. O_TMPFILE is compared whole because it contains the bit of O_DIRECTORY: a plain
  // folder open would otherwise seem to carry a mode.
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
  // Opening /proc/self/fd/5 counts as opening the file behind descriptor 5. The fault below tests
  // the path as given, since the resolved one no longer starts with /proc/.
  watchedPath(function, resolvedPath(path));
  if (underProc(path)) return failWith(ENOENT);
  if (faultChosen("no-unnamed-files") && (flags & O_TMPFILE) == O_TMPFILE) return failWith(EOPNOTSUPP);
  return checkOpened(next<int (*)(const char*, int, ...)>(function)(path, flags, mode), flags);
}

int openAtWith(const char* function, int directory, const char* path, int flags, std::va_list arguments) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
  // With directory open on /etc/default, the name "ovrin" is watched as /etc/default/ovrin. With
  // AT_FDCWD the name is matched as written.
  watchedPath(function, pathAt(directory, path));
  if (faultChosen("no-unnamed-files") && (flags & O_TMPFILE) == O_TMPFILE) return failWith(EOPNOTSUPP);
  if (underProc(path)) return failWith(ENOENT);
  return checkOpened(next<int (*)(int, const char*, int, ...)>(function)(directory, path, flags, mode), flags);
}

}  // namespace

extern "C" {

// These faults apply to every path, watched or not, and nothing is traced. With both chosen, a
// call with AT_EMPTY_PATH gets EINVAL and the others get EPERM.
int faccessat(int directory, const char* path, int mode, int flags) {
  if (faultChosen("no-faccessat2") && (flags & AT_EMPTY_PATH) != 0) return failWith(EINVAL);
  if (faultChosen("faccessat-refused")) return failWith(EPERM);
  return next<int (*)(int, const char*, int, int)>("faccessat")(directory, path, mode, flags);
}

int close(int descriptor) {
  // Must come before the real close, since the target is read from the descriptor's /proc/self/fd
  // entry, which is gone afterwards.
  const bool fail = watchedDescriptor("close", descriptor) && faultChosen("close-error");
  const int result = next<int (*)(int)>("close")(descriptor);
  // The descriptor is really closed even when an error is reported. errno is set last, so the real
  // close cannot overwrite it.
  return fail ? failWith(EIO) : result;
}

int open(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int descriptor = openWith("open", path, flags, arguments);
  va_end(arguments);
  return descriptor;
}

int open64(const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int descriptor = openWith("open64", path, flags, arguments);
  va_end(arguments);
  return descriptor;
}

// With _FORTIFY_SOURCE, an open whose flags are not known when compiled and that passes
// no mode calls these instead: they are the plain calls, and go through them.
int __open_2(const char* path, int flags) { return open(path, flags); }
// Traced as "open", not "open64", because it goes through open.
int __open64_2(const char* path, int flags) { return open(path, flags); }
int __openat_2(int directory, const char* path, int flags) { return openat(directory, path, flags); }
int __openat64_2(int directory, const char* path, int flags) { return openat(directory, path, flags); }

int openat(int directory, const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int descriptor = openAtWith("openat", directory, path, flags, arguments);
  va_end(arguments);
  return descriptor;
}

int openat64(int directory, const char* path, int flags, ...) {
  std::va_list arguments;
  va_start(arguments, flags);
  const int descriptor = openAtWith("openat64", directory, path, flags, arguments);
  va_end(arguments);
  return descriptor;
}

}  // extern "C"
