// Makes one allocation of the command fail, as it would when memory runs out, so that the
// command tests can fail each allocation of a run in turn. Loaded into the command with
// LD_PRELOAD (not under the sanitizers, whose allocator this would bypass):
//   QUORVEL_TEST_FAIL_ALLOCATION=N     the N-th allocation of the process (malloc, calloc,
//                                      realloc and the aligned forms, counted from the
//                                      start) fails with ENOMEM; /opt/allocation-failed is
//                                      created when it does
//   QUORVEL_TEST_COUNT_ALLOCATIONS=PATH  PATH holds the number of allocations so far
//
// Nothing here allocates, and the files are written with raw system calls, which no
// allocator is asked for.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

long chosenAllocation() {
  static const long chosen = [] {
    const char* const value = std::getenv("QUORVEL_TEST_FAIL_ALLOCATION");
    return value != nullptr ? std::atol(value) : 0;
  }();
  return chosen;
}

int openRaw(const char* path) {
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

void recordCount(long count) {
  static const int file = [] {
    const char* const path = std::getenv("QUORVEL_TEST_COUNT_ALLOCATIONS");
    return path != nullptr ? openRaw(path) : -1;
  }();
  if (file < 0) return;
  std::array<char, 24> text{};
  std::size_t at = text.size() - 1;
  text[at] = '\n';
  do {
    text[--at] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count > 0);
  ::syscall(SYS_pwrite64, file, text.data() + at, text.size() - at, 0);
}

// Counts one allocation; true when it is the one that fails.
bool allocationFails() {
  static long count = 0;
  recordCount(++count);
  if (count != chosenAllocation()) return false;
  const int mark = openRaw("/opt/allocation-failed");
  if (mark >= 0) ::syscall(SYS_close, mark);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return allocationFails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return allocationFails() ? nullptr : __libc_calloc(count, size); }

void* realloc(void* memory, size_t size) { return allocationFails() ? nullptr : __libc_realloc(memory, size); }

void* aligned_alloc(size_t alignment, size_t size) {
  return allocationFails() ? nullptr : __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) { return allocationFails() ? nullptr : __libc_memalign(alignment, size); }

int posix_memalign(void** memory, size_t alignment, size_t size) {
  if (allocationFails()) return ENOMEM;
  *memory = __libc_memalign(alignment, size);
  return *memory != nullptr ? 0 : ENOMEM;
}

}  // extern "C"
