#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <poll.h>
#include <unistd.h>

#include "deadline.h"

namespace support {

// Calls call (a system call that gives -1 with errno set on a failure) again while it is
// interrupted by a signal; gives what it gave last.
// Inlined: it wraps the reads of every block of a file.
template <typename Call>
[[gnu::always_inline]] inline auto retryInterrupted(Call call) {
  decltype(call()) result;
  while ((result = call()) < 0 && errno == EINTR) {
  }
  return result;
}

// write or pwrite, retried until text is written or one fails; a write that would block
// is retried once waitUntilWritable() says the descriptor can take more. Gives 0, or the
// errno of the write that failed; a write that writes nothing counts as EIO, since
// retrying it could go on for ever.
template <typename WriteSome, typename Wait = bool (*)()>
int writeWhole(
    std::string_view text, WriteSome writeSome, Wait waitUntilWritable = [] { return false; }) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = writeSome(text.substr(done), done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable()) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes all of text to descriptor at its file offset, retrying interrupted and short
// writes: 0 or the errno of the write that failed (writeWhole).
inline int writeAll(int descriptor, std::string_view text) {
  return writeWhole(text,
                    [&](std::string_view rest, std::size_t) { return ::write(descriptor, rest.data(), rest.size()); });
}

// writeAll for a stream that a parent may have left non-blocking (a pipe with O_NONBLOCK):
// while it is full, waits until it can be written, at most until deadline, then gives
// EAGAIN.
inline int writeAllWaiting(int descriptor, std::string_view text, const Deadline& deadline) {
  return writeWhole(
      text, [&](std::string_view rest, std::size_t) { return ::write(descriptor, rest.data(), rest.size()); },
      [&] {
        pollfd writable{descriptor, POLLOUT, 0};
        int ready = 0;
        while ((ready = ::poll(&writable, 1, deadline.millisecondsLeft())) < 0 && errno == EINTR) {
        }
        errno = EAGAIN;  // what the write gives, should the wait end without room
        return ready > 0;
      });
}

// Reads at most size bytes of the file open at descriptor from offset on into buffer, as
// pread does, retrying an interrupted read: the count read, 0 at the file's end, or -1
// with errno set.
[[gnu::always_inline]] inline ssize_t readSomeAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) {
  return retryInterrupted([&] { return ::pread(descriptor, buffer, size, static_cast<off_t>(offset)); });
}

// Reads size bytes of the file open at descriptor from offset on into buffer, retrying
// interrupted and short reads. Gives 0, the errno of the read that failed, or EIO when
// the file ends before.
inline int readAllAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t count = readSomeAt(descriptor, buffer + done, size - done, offset + done);
    if (count < 0) return errno;
    if (count == 0) return EIO;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace support
