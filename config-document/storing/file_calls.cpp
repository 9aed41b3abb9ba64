#include "file_calls.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "file_descriptor.h"
#include "whole_io.h"

namespace config_document {

using support::readAllAt;
using support::retryInterrupted;
using support::writeWhole;

int copyStart(int from, int to, std::size_t size) {
  loff_t fromOffset = 0;
  loff_t toOffset = 0;
  while (static_cast<std::size_t>(fromOffset) < size) {
    const ssize_t count = retryInterrupted([&] {
      return ::copy_file_range(from, &fromOffset, to, &toOffset, size - static_cast<std::size_t>(fromOffset), 0);
    });
    if (count > 0) continue;
    if (count == 0) return EIO;
    // Between file systems that cannot copy in the kernel, or where a system-call filter
    // refuses the call (EPERM, ENOSYS): through a buffer.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return errno;
    std::vector<char> buffer(std::min<std::size_t>(size, std::size_t{64} * 1024));
    for (auto offset = static_cast<std::size_t>(fromOffset); offset < size;) {
      const std::size_t piece = std::min(buffer.size(), size - offset);
      if (const int read = readAllAt(from, buffer.data(), piece, offset); read != 0) return read;
      if (const int written = writeAllAt(to, std::string_view(buffer.data(), piece), offset); written != 0) {
        return written;
      }
      offset += piece;
    }
    return 0;
  }
  return 0;
}

int reserveSpace(int descriptor, std::size_t size) {
  if (size == 0) return 0;  // fallocate refuses an empty range
  const int result =
      retryInterrupted([&] { return ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); });
  return result == 0 ? 0 : errno;
}

int flushFolder(int folder) {
  const support::FileDescriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.isOpen() || ::fsync(opened.get()) == 0 || errno == EINVAL) return 0;
  return errno;
}

int writeAllAt(int descriptor, std::string_view text, std::uint64_t offset) {
  return writeWhole(text, [&](std::string_view rest, std::size_t done) {
    return ::pwrite(descriptor, rest.data(), rest.size(), static_cast<off_t>(offset + done));
  });
}

namespace {

// The file's flags (STATX_ATTR_APPEND, STATX_ATTR_IMMUTABLE ...), 0 where unknown.
std::uint64_t fileAttributes(int descriptor) {
  struct statx status {};
  if (::statx(descriptor, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) return 0;
  return status.stx_attributes;
}

}  // namespace

int writeAccessError(int descriptor) {
  // As an open for writing checks them, in the same order: the file system, the file's
  // flags and permissions, the mount; then what the open itself refuses.
  if (::faccessat(descriptor, "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
    const int refused = errno;
    // A kernel before 5.8, or a system-call filter, refuses the call rather than the
    // file: the open for writing will tell. An immutable file is refused with EPERM too.
    if (refused == EINVAL || refused == ENOSYS) return 0;
    if (refused == EPERM && (fileAttributes(descriptor) & STATX_ATTR_IMMUTABLE) == 0) return 0;
    return refused;
  }
  struct statvfs fileSystem {};
  if (::fstatvfs(descriptor, &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0) return EROFS;
  return isAppendOnly(descriptor) ? EPERM : 0;
}

bool isAppendOnly(int descriptor) { return (fileAttributes(descriptor) & STATX_ATTR_APPEND) != 0; }

}  // namespace config_document
