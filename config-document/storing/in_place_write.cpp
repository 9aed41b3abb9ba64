// The copy of a new text over the configuration file in place, where a new file would
// lose something (see ConfigRewrite).

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "blocked_signals.h"
#include "config_rewrite.h"
#include "file_calls.h"
#include "file_locks.h"
#include "file_state.h"

namespace config_document {

using support::readAllAt;

namespace {

constexpr std::size_t chunkSize = std::size_t{128} * 1024;

// What writeInPlace gives when the file changed before anything was written to it, and
// when another program appended to it while the new text was written.
constexpr int changedBeforeWriting = -1;
constexpr int appendedMeanwhile = -2;
// And when the name no longer holds the file once the text is written: another
// program's file put there (as editors save), or the file's last name gone (a file bound
// into this mount namespace that another one replaced): no other program sees the text.
constexpr int replacedMeanwhile = -3;

// Copies the bytes from first to end of source to the same place in file, through buffer.
int copyRange(int source, int file, std::uint64_t first, std::uint64_t end, std::vector<char>& buffer) {
  for (std::uint64_t offset = first; offset < end;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - offset));
    if (const int read = readAllAt(source, buffer.data(), count, offset); read != 0) return read;
    if (const int written = writeAllAt(file, std::string_view(buffer.data(), count), offset); written != 0) {
      return written;
    }
    offset += count;
  }
  return 0;
}

// Cuts off whatever stands in file after its first size bytes (the former text's tail, or
// what another program wrote meanwhile), covering it with line feeds first, which read
// back as blank lines, so that a truncation that fails leaves no former text after the
// new. Covering may be refused (a file-size limit below the former length); the
// truncation, which a limit never refuses, then decides alone. The file may have grown
// past what a std::size_t counts on a 32-bit machine. Gives appendedMeanwhile, once the
// file is cut, when it had grown past both texts.
int cutOffAfter(int file, std::size_t size, std::uint64_t formerSize, const std::string& lineFeeds) {
  struct stat now {};
  if (::fstat(file, &now) != 0) return errno;
  const auto currentSize = static_cast<std::uint64_t>(now.st_size);
  if (size >= currentSize) return 0;
  const bool appended = currentSize > std::max<std::uint64_t>(size, formerSize);
  int covered = 0;
  for (std::uint64_t offset = size; offset < currentSize && covered == 0;) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(lineFeeds.size(), currentSize - offset));
    covered = writeAllAt(file, std::string_view(lineFeeds).substr(0, count), offset);
    offset += count;
  }
  if (covered == 0 && ::fsync(file) != 0) return errno;
  if (::ftruncate(file, static_cast<off_t>(size)) != 0) return covered != 0 ? covered : errno;
  return appended ? appendedMeanwhile : 0;
}

}  // namespace

// Copies size bytes of source over the file, which is open for writing, when its name
// still holds it in the state in which it was read (else false, with nothing written).
// Every signal that can be blocked waits until the text is complete (or, after a
// failure, until the run ends), and nothing is allocated once the first byte is written,
// so that neither a signal nor a lack of memory can end the run with a mix of the two
// texts.
ConfigResult<bool> ConfigRewrite::copyInPlace(int source, std::size_t size) {
  if (!nameHoldsFile()) return false;
  // A text written in place waits for readers too: nobody reads it half written.
  if (const ConfigResult<bool> locked = lockOutReaders(); !locked) return locked.error();
  BlockedSignals blocked;
  const int written = writeInPlace(source, size);
  if (written == changedBeforeWriting) return false;
  if (written == appendedMeanwhile) return changedFailure();  // the file holds the whole new text
  if (written == replacedMeanwhile) return replacedFailure();
  if (written != 0) {
    blocked.keepUntilExit();
    return writeFailure(written);
  }
  return true;
}

int ConfigRewrite::writeInPlace(int source, std::size_t size) {
  std::vector<char> buffer(std::min(chunkSize, std::max<std::size_t>(size, 1)));
  const std::string lineFeeds(chunkSize, '\n');
  const int file = writable_.get();
  if (!unchangedSinceRead()) return changedBeforeWriting;
  const int reserved = reserveSpace(file, size);
  if (reserved != 0 && reserved != EOPNOTSUPP) return reserved;
  // Reserving changes the file's times, not its length; a program that wrote meanwhile
  // changed that.
  struct stat reservedFor {};
  if (::fstat(file, &reservedFor) != 0) return errno;
  if (reservedFor.st_size != status_.st_size) return changedBeforeWriting;
  // Where space cannot be reserved, the file first grows to the new text's length with
  // line feeds, which read back as blank lines after the former text, and is cut back
  // when that fails: the former text is covered only once all the room exists.
  const auto formerSize = static_cast<std::uint64_t>(status_.st_size);
  if (reserved == EOPNOTSUPP && size > formerSize) {
    for (std::uint64_t offset = formerSize; offset < size;) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(lineFeeds.size(), size - offset));
      if (const int grown = writeAllAt(file, std::string_view(lineFeeds).substr(0, count), offset); grown != 0) {
        // A shortening needs no room; should it fail all the same, the report says so.
        return ::ftruncate(file, static_cast<off_t>(formerSize)) == 0 ? grown : errno;
      }
      offset += count;
    }
  }
  if (const int copied = copyRange(source, file, 0, size, buffer); copied != 0) return copied;
  const int cut = cutOffAfter(file, size, formerSize, lineFeeds);
  if (cut != 0 && cut != appendedMeanwhile) return cut;
  markChanged(file);
  if (::fsync(file) != 0) return errno;
  // Another program's file put at the name meanwhile (as editors save) holds its own text,
  // not this one. Checked while the lock is held: once it goes, the next run may put its
  // own file there, with this text in it.
  struct stat written {};
  if (::fstat(file, &written) == 0 && written.st_nlink == 0) return replacedMeanwhile;
  if (!nameHoldsFile()) return replacedMeanwhile;
  if (::close(writable_.release()) != 0) return errno;
  // What another program appended while the text was written is cut off: the run says so.
  return cut;
}

void ConfigRewrite::markChanged(int file) const {
  // A clock that has not moved on since the text that was read was written gives the
  // same times; a few milliseconds on a coarse clock, up to a second or two on a file
  // system that keeps whole seconds. Setting the times to now needs no more than the
  // right to write the file.
  constexpr int longestWait = 3000;  // milliseconds
  for (int waited = 0; waited <= longestWait; waited += 5) {
    struct stat now {};
    if (::fstat(file, &now) != 0 || now.st_mtim.tv_sec != status_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != status_.st_mtim.tv_nsec) {
      return;
    }
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
    (void)::futimens(file, nullptr);
  }
}

}  // namespace config_document
