// The calls of the fault-injection library that write text or change an open file:
// write-error, short-writes, copy-range-refused, fsync-error, folder-fsync-error and
// truncate-error, and the signal sent before the first write.

#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "fault_injection.h"

using namespace fault_injection;  // NOLINT(google-build-using-namespace)

namespace {

// The count a write may pass on, or -1 when it must fail.
ssize_t allowedWrite(const char* call, int descriptor, std::size_t count) {
  // Writes elsewhere keep their full count, and neither use up the signal nor meet a fault.
  if (!watchedDescriptor(call, descriptor)) return static_cast<ssize_t>(count);
  static bool signalled = false;
  if (const char* signal = std::getenv("QUORVEL_TEST_SIGNAL"); signal != nullptr && !signalled) {
    // Set before the signal is sent: a handler that itself writes to a watched file comes back
    // here and must not send a second one. The flag is shared by write and pwrite.
    signalled = true;
    ::kill(::getpid(), std::atoi(signal));
  }
  if (faultChosen("write-error")) return failWith(EIO);
  // A write of 20 bytes passes 7; a caller that goes on with the rest asks for 13, then 6, and the
  // last passes whole. With write-error chosen too, the line above fails the write first.
  if (faultChosen("short-writes") && count > 7) return 7;
  return static_cast<ssize_t>(count);
}

}  // namespace

extern "C" {

ssize_t write(int descriptor, const void* buffer, size_t count) {
  const ssize_t allowed = allowedWrite("write", descriptor, count);
  // errno is already set. The -1 must not reach the cast below, where it would become an enormous
  // count.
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
  // Goes through pwrite so that the call is observed once, under the name "pwrite", and
  // short-writes and the signal apply here too.
  return pwrite(descriptor, buffer, count, offset);
}

// The other calls that write text: traced, and failed by write-error.
ssize_t writev(int descriptor, const iovec* pieces, int count) {
  // Does not use allowedWrite, so short-writes and the signal leave the vector calls alone.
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
  // Only the descriptor written to is watched; copying out of a watched file to another place is
  // not traced.
  if (watchedDescriptor("copy_file_range", to) && faultChosen("write-error")) return failWith(EIO);
  // Refuses every copy, watched or not. When write-error is chosen as well, a watched target gets
  // EIO from the line above instead of EPERM.
  if (faultChosen("copy-range-refused")) return failWith(EPERM);
  return next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range")(from, fromOffset, to,
                                                                                              toOffset, count, flags);
}

ssize_t sendfile(int to, int from, off_t* offset, size_t count) {
  // The target is the first argument here, but the third in copy_file_range and splice.
  if (watchedDescriptor("sendfile", to) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(to, from, offset, count);
}

ssize_t sendfile64(int to, int from, off_t* offset, size_t count) { return sendfile(to, from, offset, count); }

ssize_t splice(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t count, unsigned flags) {
  if (watchedDescriptor("splice", to) && faultChosen("write-error")) return failWith(EIO);
  return next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("splice")(from, fromOffset, to, toOffset,
                                                                                   count, flags);
}

int fsync(int descriptor) {
  if (watchedDescriptor("fsync", descriptor)) {
    struct stat status {};
    // Asked only for watched descriptors. If fstat fails, the descriptor counts as no folder, so
    // only fsync-error can fail it.
    const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    // fsync-error fails files and folders alike, folder-fsync-error folders only. The real fsync
    // is then not made.
    if (faultChosen("fsync-error") || (folder && faultChosen("folder-fsync-error"))) return failWith(EIO);
  }
  return next<int (*)(int)>("fsync")(descriptor);
}

int ftruncate(int descriptor, off_t length) {
  // The fault returns before the real call, so the file keeps its length.
  if (watchedDescriptor("ftruncate", descriptor) && faultChosen("truncate-error")) return failWith(EIO);
  return next<int (*)(int, off_t)>("ftruncate")(descriptor, length);
}

int ftruncate64(int descriptor, off_t length) { return ftruncate(descriptor, length); }

int fallocate(int descriptor, int mode, off_t offset, off_t length) {
  // Here and in the calls below on owner, mode and attributes, the answer is dropped: no fault
  // applies, but each watched call is traced and counted, so a test can pause or crash the run
  // just before it.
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

}  // extern "C"
