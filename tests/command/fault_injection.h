#pragma once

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
//
// The library is made of this header's helpers (fault_injection_watch.cpp) and of the
// calls it wraps: fault_injection_opens.cpp, fault_injection_reads.cpp,
// fault_injection_writes.cpp and fault_injection_names.cpp.

#include <dlfcn.h>
#include <sys/types.h>

#include <string>
#include <string_view>

// Hidden, as an unnamed namespace would be: the library exports the calls it wraps alone.
#pragma GCC visibility push(hidden)

namespace fault_injection {

// Whether QUORVEL_TEST_FAULTS chose fault.
bool faultChosen(std::string_view fault);

// The function that name stands for in the libraries after this one.
template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The path that descriptor is open on, or an empty one.
std::string targetOf(int descriptor);

// Whether path lies under one of the watched prefixes (QUORVEL_TEST_WATCH).
bool isWatched(std::string_view path);

// The path that name names relative to the folder open at directory.
std::string pathAt(int directory, const char* name);

// A path as given, or the file behind a /proc/self/fd entry.
std::string resolvedPath(const char* path);

// Whether descriptor is on /etc/default; observes the call when it is.
bool watchedDescriptor(const char* call, int descriptor);

// Whether path is on /etc/default; observes the call when it is.
bool watchedPath(const char* call, const std::string& path);

// Sets errno to errorNumber; gives -1.
int failWith(int errorNumber);

// Whether path lies under /proc and the run is to find no /proc.
bool underProc(const char* path);

}  // namespace fault_injection

#pragma GCC visibility pop
