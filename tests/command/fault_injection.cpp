// Makes chosen system calls on files in /etc/default fail, so that the command tests can
// meet I/O faults that a tmpfs cannot produce. Loaded into the command with LD_PRELOAD;
// QUORVEL_TEST_FAULTS lists the faults, separated by commas:
//   write-error       write and pwrite fail with EIO
//   short-writes      write and pwrite write at most 7 bytes a call
//   fsync-error       fsync fails with EIO
//   truncate-error    ftruncate fails with EIO
//   close-error       close closes, then reports EIO
//   read-error        every read after the first fails with EIO
//   no-unnamed-files  open with O_TMPFILE fails with EOPNOTSUPP, anywhere

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool faultChosen(std::string_view fault) {
  static const char* const chosen = std::getenv("QUORVEL_TEST_FAULTS");
  if (chosen == nullptr) return false;
  std::string_view list = chosen;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == fault) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

bool inEtcDefault(int descriptor) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length > 0 && std::string_view(target, static_cast<std::size_t>(length)).starts_with("/etc/default/");
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int failWith(int errorNumber) {
  errno = errorNumber;
  return -1;
}

// The count a write may pass on, or -1 when it must fail.
ssize_t allowedWrite(int descriptor, std::size_t count) {
  if (!inEtcDefault(descriptor)) return static_cast<ssize_t>(count);
  if (faultChosen("write-error")) return failWith(EIO);
  if (faultChosen("short-writes") && count > 7) return 7;
  return static_cast<ssize_t>(count);
}

int openWith(const char* function, const char* path, int flags, std::va_list arguments) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
  if (faultChosen("no-unnamed-files") && (flags & O_TMPFILE) == O_TMPFILE) return failWith(EOPNOTSUPP);
  return next<int (*)(const char*, int, ...)>(function)(path, flags, mode);
}

}  // namespace

extern "C" {

ssize_t write(int descriptor, const void* buffer, size_t count) {
  const ssize_t allowed = allowedWrite(descriptor, count);
  if (allowed < 0) return allowed;
  return next<ssize_t (*)(int, const void*, size_t)>("write")(descriptor, buffer, static_cast<size_t>(allowed));
}

ssize_t pwrite(int descriptor, const void* buffer, size_t count, off_t offset) {
  const ssize_t allowed = allowedWrite(descriptor, count);
  if (allowed < 0) return allowed;
  return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(descriptor, buffer, static_cast<size_t>(allowed),
                                                                      offset);
}

ssize_t pwrite64(int descriptor, const void* buffer, size_t count, off_t offset) {
  return pwrite(descriptor, buffer, count, offset);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
  static int readsSeen = 0;
  if (faultChosen("read-error") && inEtcDefault(descriptor) && readsSeen++ > 0) return failWith(EIO);
  return next<ssize_t (*)(int, void*, size_t)>("read")(descriptor, buffer, count);
}

int fsync(int descriptor) {
  if (faultChosen("fsync-error") && inEtcDefault(descriptor)) return failWith(EIO);
  return next<int (*)(int)>("fsync")(descriptor);
}

int ftruncate(int descriptor, off_t length) {
  if (faultChosen("truncate-error") && inEtcDefault(descriptor)) return failWith(EIO);
  return next<int (*)(int, off_t)>("ftruncate")(descriptor, length);
}

int close(int descriptor) {
  const bool fail = faultChosen("close-error") && inEtcDefault(descriptor);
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

}  // extern "C"
