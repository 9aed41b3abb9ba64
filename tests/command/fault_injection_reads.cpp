// The calls of the fault-injection library that read: read-error.

#include <unistd.h>

#include <cerrno>

#include "fault_injection.h"

using namespace fault_injection;  // NOLINT(google-build-using-namespace)

extern "C" {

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

}  // extern "C"
