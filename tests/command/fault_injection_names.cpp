// The calls of the fault-injection library that give, change or remove a file's names:
// no-link-by-descriptor, no-proc for links, rename-error and exchange-back-error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fault_injection.h"

using namespace fault_injection;  // NOLINT(google-build-using-namespace)

extern "C" {

// The watch looks at the new name only: toDirectory and to are joined into one path. Neither fault
// depends on the watch. With no-link-by-descriptor only a link with AT_EMPTY_PATH fails, so one
// made from a /proc/self/fd name still goes through unless no-proc is chosen too.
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
  // watchedPath stands first so that the call is traced, and may pause or crash, even when the
  // fault then fails it. A rename away from a watched name to another place is not seen.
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
  // The count rises with each exchange that gets this far, watched or not and whatever faults are
  // chosen: the first goes through, the second fails and a third would go through again.
  if ((flags & RENAME_EXCHANGE) != 0 && ++exchanges == 2 && faultChosen("exchange-back-error")) return failWith(EIO);
  return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromDirectory, from, toDirectory, to,
                                                                                  flags);
}

int unlink(const char* path) {
  watchedPath("unlink", path);
  return next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int directory, const char* path, int flags) {
  // Only observed: the answer is dropped and no fault applies.
  watchedPath("unlinkat", pathAt(directory, path));
  return next<int (*)(int, const char*, int)>("unlinkat")(directory, path, flags);
}

}  // extern "C"
