// Makes chosen system calls on files in /etc/default fail, so that the command tests can
// meet I/O faults that a tmpfs cannot produce. Loaded into the command with LD_PRELOAD;
// QUORVEL_TEST_FAULTS lists the faults, separated by commas:
//   write-error       every call that writes text (write, pwrite, writev, pwritev,
//                     copy_file_range, sendfile, splice) fails with EIO
//   short-writes      write and pwrite write at most 7 bytes a call
//   fsync-error       fsync fails with EIO
//   truncate-error    ftruncate fails with EIO
//   close-error       close closes, then reports EIO
//   read-error        every read after the first fails with EIO (read and pread)
//   rename-error      rename, renameat and renameat2 fail with EIO
//   folder-fsync-error  fsync of a folder fails with EIO
//   no-unnamed-files  open with O_TMPFILE fails with EOPNOTSUPP, anywhere
//   copy-range-refused  copy_file_range fails with EPERM, anywhere, as a system-call
//                     filter may make it
//   no-link-by-descriptor  linkat with AT_EMPTY_PATH fails with ENOENT, anywhere, as it
//                     does for a user without CAP_DAC_READ_SEARCH before Linux 6.10
//   no-proc           every open and link of a path under /proc fails with ENOENT, as in
//                     a chroot without /proc
//   no-faccessat2     faccessat with AT_EMPTY_PATH fails with EINVAL, as on a kernel
//                     before 5.8
//   faccessat-refused faccessat fails with EPERM, as a system-call filter may make it
//   exchange-back-error  the second renameat2 that swaps two names fails with EIO
// Besides faults:
//   QUORVEL_TEST_WATCH=P1:P2    the path prefixes watched instead of /etc/default
//   QUORVEL_TEST_TRACE=PATH     appends "call target" to PATH for every file-system call
//                               on a watched path, in order
//   QUORVEL_TEST_CRASH_AT=K     ends the process with _exit(99) in place of the K-th such
//                               call, as a crash would
//   QUORVEL_TEST_SIGNAL=N       sends the process signal N just before its first write
//                               to a watched path
//   QUORVEL_TEST_PAUSE_BEFORE=CALL[#N]  before the first (or N-th) watched call named CALL, creates
//                               /opt/pause/paused and waits (20 seconds at most) until
//                               /opt/pause/resume exists, so that a test can change the
//                               files meanwhile; creates /opt/pause/resumed when it saw
//                               /opt/pause/resume, so that the test knows that the run
//                               really paused and went on only after the change
//   QUORVEL_TEST_DEVICES=PATH   appends "target" to PATH for every device, FIFO or socket
//                               (other than /dev/null) that is opened for writing
//   QUORVEL_TEST_WRITE_OPENS=PATH  appends "target" to PATH for every watched regular file
//                               that is opened for writing

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Whether a list of items separated by separator holds one for which match is true.
template <typename Match>
bool anyItem(std::string_view list, char separator, Match match) {
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    if (match(list.substr(0, end))) return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
}

bool faultChosen(std::string_view fault) {
  static const char* const chosen = std::getenv("QUORVEL_TEST_FAULTS");
  return chosen != nullptr && anyItem(chosen, ',', [&](std::string_view item) { return item == fault; });
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string targetOf(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

bool isWatched(std::string_view path) {
  static const char* const chosen = std::getenv("QUORVEL_TEST_WATCH");
  return anyItem(chosen != nullptr ? chosen : "/etc/default", ':',
                 [&](std::string_view prefix) { return !prefix.empty() && path.starts_with(prefix); });
}

// The path that name names relative to the folder open at directory.
std::string pathAt(int directory, const char* name) {
  if (name == nullptr) return {};
  if (name[0] == '/' || directory == AT_FDCWD) return name;
  const std::string folder = targetOf(directory);
  return name[0] == '\0' ? folder : folder + "/" + name;
}

// A path as given, or the file behind a /proc/self/fd entry.
std::string resolvedPath(const char* path) {
  if (path == nullptr) return {};
  constexpr std::string_view procFolder = "/proc/self/fd/";
  if (std::string_view(path).starts_with(procFolder)) return targetOf(std::atoi(path + procFolder.size()));
  return path;
}

// Waits for the test, once, before the first watched call named call.
void pauseBefore(const char* call) {
  static bool paused = false;
  static long seen = 0;
  const char* const chosen = std::getenv("QUORVEL_TEST_PAUSE_BEFORE");
  if (paused || chosen == nullptr) return;
  const std::string_view choice = chosen;
  const std::size_t hash = choice.find('#');
  if (choice.substr(0, hash) != call) return;
  if (++seen < (hash == std::string_view::npos ? 1 : std::atol(chosen + hash + 1))) return;
  paused = true;
  const auto mark = [](const char* path) {
    const int file = next<int (*)(const char*, int, ...)>("open")(path, O_WRONLY | O_CREAT, 0666);
    if (file >= 0) next<int (*)(int)>("close")(file);
  };
  mark("/opt/pause/paused");
  const timespec pause{0, 5'000'000};
  for (int wait = 0; wait < 4000; ++wait) {
    if (::access("/opt/pause/resume", F_OK) == 0) {
      mark("/opt/pause/resumed");
      return;
    }
    ::nanosleep(&pause, nullptr);
  }
}

// Every call on /etc/default passes here before it is made.
void observe(const char* call, std::string_view target) {
  static long count = 0;
  ++count;
  pauseBefore(call);
  if (const char* trace = std::getenv("QUORVEL_TEST_TRACE")) {
    const int log = next<int (*)(const char*, int, ...)>("open")(trace, O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string line = std::string(call) + " " + std::string(target) + "\n";
    next<ssize_t (*)(int, const void*, size_t)>("write")(log, line.data(), line.size());
    next<int (*)(int)>("close")(log);
  }
  if (const char* crashAt = std::getenv("QUORVEL_TEST_CRASH_AT"); crashAt != nullptr && std::atol(crashAt) == count) {
    ::_exit(99);
  }
}

// Whether descriptor is on /etc/default; observes the call when it is.
bool watchedDescriptor(const char* call, int descriptor) {
  const std::string target = targetOf(descriptor);
  if (!isWatched(target)) return false;
  observe(call, target);
  return true;
}

bool watchedPath(const char* call, const std::string& path) {
  if (!isWatched(path)) return false;
  observe(call, path);
  return true;
}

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
  if (descriptor < 0 || (devices == nullptr && files == nullptr) || (flags & O_ACCMODE) == O_RDONLY) {
    return descriptor;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) return descriptor;
  const std::string target = targetOf(descriptor);
  if (S_ISREG(status.st_mode)) {
    if (files != nullptr && isWatched(target)) appendLine(files, target + "\n");
  } else if (devices != nullptr && target != "/dev/null") {
    appendLine(devices, target + "\n");
  }
  return descriptor;
}

int failWith(int errorNumber) {
  errno = errorNumber;
  return -1;
}

// The count a write may pass on, or -1 when it must fail.
ssize_t allowedWrite(const char* call, int descriptor, std::size_t count) {
  if (!watchedDescriptor(call, descriptor)) return static_cast<ssize_t>(count);
  static bool signalled = false;
  if (const char* signal = std::getenv("QUORVEL_TEST_SIGNAL"); signal != nullptr && !signalled) {
    signalled = true;
    ::kill(::getpid(), std::atoi(signal));
  }
  if (faultChosen("write-error")) return failWith(EIO);
  if (faultChosen("short-writes") && count > 7) return 7;
  return static_cast<ssize_t>(count);
}

// Whether path lies under /proc and the run is to find no /proc.
bool underProc(const char* path) {
  return path != nullptr && std::string_view(path).starts_with("/proc/") && faultChosen("no-proc");
}

int openWith(const char* function, const char* path, int flags, std::va_list arguments) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
  watchedPath(function, resolvedPath(path));
  if (underProc(path)) return failWith(ENOENT);
  if (faultChosen("no-unnamed-files") && (flags & O_TMPFILE) == O_TMPFILE) return failWith(EOPNOTSUPP);
  return checkOpened(next<int (*)(const char*, int, ...)>(function)(path, flags, mode), flags);
}

int openAtWith(const char* function, int directory, const char* path, int flags, std::va_list arguments) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
  watchedPath(function, pathAt(directory, path));
  if (faultChosen("no-unnamed-files") && (flags & O_TMPFILE) == O_TMPFILE) return failWith(EOPNOTSUPP);
  if (underProc(path)) return failWith(ENOENT);
  return checkOpened(next<int (*)(int, const char*, int, ...)>(function)(directory, path, flags, mode), flags);
}

}  // namespace

extern "C" {

ssize_t write(int descriptor, const void* buffer, size_t count) {
  const ssize_t allowed = allowedWrite("write", descriptor, count);
  if (allowed < 0) return allowed;
  return next<ssize_t (*)(int, const void*, size_t)>("write")(descriptor, buffer, static_cast<size_t>(allowed));
}

ssize_t pwrite(int descriptor, const void* buffer, size_t count, off_t offset) {
  const ssize_t allowed = allowedWrite("pwrite", descriptor, count);
  if (allowed < 0) return allowed;
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, static_cast<size_t>(allowed),
                                                                      offset);
}

ssize_t pwrite64(int descriptor, const void* buffer, size_t count, off_t offset) {
  return pwrite(descriptor, buffer, count, offset);
}

// The other calls that write text: traced, and failed by write-error.
ssize_t writev(int descriptor, const iovec* pieces, int count) {
  if (watchedDescriptor("writev", descriptor) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, const iovec*, int)>("writev")(descriptor, pieces, count);
}

ssize_t pwritev(int descriptor, const iovec* pieces, int count, off_t offset) {
  if (watchedDescriptor("pwritev", descriptor) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev")(descriptor, pieces, count, offset);
}

ssize_t pwritev64(int descriptor, const iovec* pieces, int count, off_t offset) {
  return pwritev(descriptor, pieces, count, offset);
}

ssize_t pwritev2(int descriptor, const iovec* pieces, int count, off_t offset, int flags) {
  if (watchedDescriptor("pwritev2", descriptor) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, const iovec*, int, off_t, int)>("pwritev2")(descriptor, pieces, count, offset, flags);
}

ssize_t pwritev64v2(int descriptor, const iovec* pieces, int count, off_t offset, int flags) {
  return pwritev2(descriptor, pieces, count, offset, flags);
}

ssize_t copy_file_range(int from, off64_t* fromOffset, int to, off64_t* toOffset, size_t count, unsigned flags) {
  if (watchedDescriptor("copy_file_range", to) && faultChosen("write-error")) return failWith(EIO);
  if (faultChosen("copy-range-refused")) return failWith(EPERM);
  return next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(from, fromOffset, to,
                                                                                              toOffset, count, flags);
}

ssize_t sendfile(int to, int from, off_t* offset, size_t count) {
  if (watchedDescriptor("sendfile", to) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(to, from, offset, count);
}

ssize_t sendfile64(int to, int from, off_t* offset, size_t count) { return sendfile(to, from, offset, count); }

ssize_t splice(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t count, unsigned flags) {
  if (watchedDescriptor("splice", to) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("splice")(from, fromOffset, to, toOffset,
                                                                                   count, flags);
}

// Whether a read of descriptor, at its position or at one it names, is to fail.
bool readFails(int descriptor) {
  static int readsSeen = 0;
  return watchedDescriptor("read", descriptor) && faultChosen("read-error") && readsSeen++ > 0;
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  if (readFails(descriptor)) return failWith(EIO);
  return next<ssize_t (*)(int, void*, size_t)>("read")(descriptor, buffer, count);
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  if (readFails(descriptor)) return failWith(EIO);
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(descriptor, buffer, count, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off_t offset) {
  return pread(descriptor, buffer, count, offset);
}

int fsync(int descriptor) {
  if (watchedDescriptor("fsync", descriptor)) {
    struct stat status {};
    const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    if (faultChosen("fsync-error") || (folder && faultChosen("folder-fsync-error"))) return failWith(EIO);
  }
  return next<int (*)(int)>("fsync")(descriptor);
}

int ftruncate(int descriptor, off_t length) {
  if (watchedDescriptor("ftruncate", descriptor) && faultChosen("truncate-error")) return failWith(EIO);
  return next<int (*)(int, off_t)>("ftruncate")(descriptor, length);
}

int ftruncate64(int descriptor, off_t length) { return ftruncate(descriptor, length); }

int fallocate(int descriptor, int mode, off_t offset, off_t length) {
  watchedDescriptor("fallocate", descriptor);
  return next<int (*)(int, int, off_t, off_t)>("fallocate")(descriptor, mode, offset, length);
}

int fallocate64(int descriptor, int mode, off_t offset, off_t length) {
  return fallocate(descriptor, mode, offset, length);
}

int fchown(int descriptor, uid_t owner, gid_t group) {
  watchedDescriptor("fchown", descriptor);
  return next<int (*)(int, uid_t, gid_t)>("fchown")(descriptor, owner, group);
}

int fchmod(int descriptor, mode_t mode) {
  watchedDescriptor("fchmod", descriptor);
  return next<int (*)(int, mode_t)>("fchmod")(descriptor, mode);
}

int fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags) {
  watchedDescriptor("fsetxattr", descriptor);
  return next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(descriptor, name, value, size, flags);
}

int fremovexattr(int descriptor, const char* name) {
  watchedDescriptor("fremovexattr", descriptor);
  return next<int (*)(int, const char*)>("fremovexattr")(descriptor, name);
}

int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  watchedPath("linkat", pathAt(toDirectory, to));
  if (faultChosen("no-link-by-descriptor") && (flags & AT_EMPTY_PATH) != 0) return failWith(ENOENT);
  if (underProc(from)) return failWith(ENOENT);
  return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDirectory, from, toDirectory, to, flags);
}

int link(const char* from, const char* to) {
  watchedPath("link", to);
  return next<int (*)(const char*, const char*)>("link")(from, to);
}

int rename(const char* from, const char* to) {
  if (watchedPath("rename", to) && faultChosen("rename-error")) return failWith(EIO);
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (watchedPath("renameat", pathAt(toDirectory, to)) && faultChosen("rename-error")) return failWith(EIO);
  return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
  if (watchedPath("renameat2", pathAt(toDirectory, to)) && faultChosen("rename-error")) return failWith(EIO);
  static int exchanges = 0;
  if ((flags & RENAME_EXCHANGE) != 0 && ++exchanges == 2 && faultChosen("exchange-back-error")) return failWith(EIO);
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDirectory, from, toDirectory, to,
                                                                                  flags);
}

int faccessat(int directory, const char* path, int mode, int flags) {
  if (faultChosen("no-faccessat2") && (flags & AT_EMPTY_PATH) != 0) return failWith(EINVAL);
  if (faultChosen("faccessat-refused")) return failWith(EPERM);
  return next<int (*)(int, const char*, int, int)>("faccessat")(directory, path, mode, flags);
}

int unlink(const char* path) {
  watchedPath("unlink", path);
  return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int directory, const char* path, int flags) {
  watchedPath("unlinkat", pathAt(directory, path));
  return next<int (*)(int, const char*, int)>("unlinkat")(directory, path, flags);
}

int close(int descriptor) {
  const bool fail = watchedDescriptor("close", descriptor) && faultChosen("close-error");
  const int result = next<int (*)(int)>("close")(descriptor);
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
