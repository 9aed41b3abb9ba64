#include "config_line_source.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

#include "config_errors.h"
#include "config_syntax.h"
#include "whole_io.h"

namespace config_document {

using support::readSomeAt;

namespace {
constexpr std::size_t smallestBlock = std::size_t{64} * 1024;
// The first block of a small file: a page, since every page touched costs.
constexpr std::size_t firstBlock = 4096;
// The buffer through which visitBytes passes the bytes beyond the first block.
constexpr std::size_t passedOverBuffer = std::size_t{64} * 1024;

// The bytes to map for a block of capacity bytes: the line scanner's reach more. Where
// that is more than the address space (a file or a line of about 4 GiB on a 32-bit
// machine), the memory cannot be had.
std::size_t mappedBytes(std::size_t capacity) {
  if (capacity > SIZE_MAX - lineScannerReach) throw std::bad_alloc();
  return capacity + lineScannerReach;
}
}  // namespace

ConfigLineSource::ConfigLineSource(int descriptor, std::string path, LineLifetime lifetime, std::size_t bufferSize,
                                   LineScanner scanner)
    : descriptor_(descriptor), path_(std::move(path)), lifetime_(lifetime), scanner_(scanner) {
  // One byte more than the file's size, so that the end of file is met without a move.
  // Every position in the file must fit a std::size_t: a larger file (on a 32-bit
  // machine) is refused at once, as the memory for its text could not be had.
  struct stat status {};
  const bool sized = ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
  if (sized && static_cast<std::uint64_t>(status.st_size) >= SIZE_MAX - lineScannerReach) throw std::bad_alloc();
  const std::size_t wholeFile = sized ? static_cast<std::size_t>(status.st_size) + 1 : 0;
  capacity_ = lifetime == LineLifetime::keptBlocks ? std::max(firstBlock, wholeFile)
                                                   : std::max(firstBlock, std::min(bufferSize, wholeFile));
  block_ = blocks_.emplace_back(mappedBytes(capacity_), true).data();
}

ConfigLineSource::ConfigLineSource(std::string_view text, LineScanner scanner)
    : capacity_(std::max(firstBlock, text.size() + 1)),
      offset_(text.size()),
      end_(text.size()),
      fileExhausted_(true),
      scanner_(scanner) {
  block_ = blocks_.emplace_back(mappedBytes(capacity_), true).data();
  if (!text.empty()) std::memcpy(block_, text.data(), text.size());
}

ConfigResult<void> ConfigLineSource::seek(std::size_t offset) {
  atEnd_ = false;
  if (descriptor_ < 0) {  // a text, which is all in the block
    begin_ = offset;
    return {};
  }
  // Bytes still in the buffer are not read again.
  const std::size_t bufferStart = offset_ - end_;
  if (offset >= bufferStart && offset <= offset_) {
    begin_ = offset - bufferStart;
    return {};
  }
  offset_ = offset;
  begin_ = 0;
  end_ = 0;
  fileExhausted_ = false;
  return {};
}

ConfigResult<void> ConfigLineSource::fill() {
  window_.forget();
  const std::size_t unread = end_ - begin_;
  if (lifetime_ == LineLifetime::untilNextRead && begin_ > 0 && (unread * 2 <= capacity_ || end_ == capacity_)) {
    // Nothing before the unread bytes is in use any more: they move to the front when
    // they are few, or when they fill the buffer (a line that goes on, which from then on
    // starts at the front).
    std::memmove(block_, block_ + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  if (end_ == capacity_) {
    // The unread bytes start a line that goes on. The reused buffer grows where it lies,
    // its pages remapped rather than copied; kept blocks stay where they are, and the
    // line is carried into a new block with room.
    if (unread > SIZE_MAX / 2) throw std::bad_alloc();
    const std::size_t capacity = std::max(smallestBlock, unread * 2);
    if (lifetime_ == LineLifetime::untilNextRead) {
      blocks_.back().grow(mappedBytes(capacity), true);
      block_ = blocks_.back().data();
    } else {
      PageMemory block(mappedBytes(capacity), true);
      std::memcpy(block.data(), block_ + begin_, unread);
      block_ = blocks_.emplace_back(std::move(block)).data();
      begin_ = 0;
      end_ = unread;
    }
    capacity_ = capacity;
  }
  const ssize_t count = readSomeAt(descriptor_, block_ + end_, capacity_ - end_, offset_);
  if (count < 0) return systemFailure(ConfigError::Step::load, "read", path_, errno);
  if (count == 0) {
    fileExhausted_ = true;
    return {};
  }
  // A file that grows past the positions a std::size_t holds while it is read is refused
  // as a file of that size is from the start.
  if (static_cast<std::size_t>(count) > SIZE_MAX - lineScannerReach - offset_) throw std::bad_alloc();
  end_ += static_cast<std::size_t>(count);
  offset_ += static_cast<std::size_t>(count);
  return {};
}

ConfigResult<void> ConfigLineSource::visitBytes(const std::function<void(std::string_view, std::size_t)>& visit) {
  while (!fileExhausted_ && end_ < capacity_) {
    if (ConfigResult<void> done = fill(); !done) return done;
  }
  visit(std::string_view(block_, end_), offset_ - end_);
  if (fileExhausted_) return {};
  // A small buffer, populated at once: it stays in the cache, and its pages cost one call
  // rather than a fault each.
  const PageMemory buffer(std::min(capacity_, passedOverBuffer), true);
  if (const int error = readPieces(offset_, SIZE_MAX, {buffer.data(), buffer.size()}, visit)) {
    return systemFailure(ConfigError::Step::load, "read", path_, error);
  }
  return {};
}

int ConfigLineSource::readPieces(std::size_t from, std::size_t upTo, std::span<char> buffer,
                                 const std::function<void(std::string_view, std::size_t)>& visit) const {
  for (std::size_t offset = from; offset < upTo;) {
    const ssize_t count = readSomeAt(descriptor_, buffer.data(), std::min(buffer.size(), upTo - offset), offset);
    if (count == 0) return 0;
    if (count < 0) return errno;
    visit(std::string_view(buffer.data(), static_cast<std::size_t>(count)), offset);
    offset += static_cast<std::size_t>(count);
  }
  return 0;
}

ConfigResult<void> ConfigLineSource::skipByteOrderMark() {
  constexpr std::size_t longestMark = 3;
  while (end_ - begin_ < longestMark && !fileExhausted_) {
    if (ConfigResult<void> done = fill(); !done)
      return ConfigError("BOM: " + done.error().message(), done.error().kind(), done.error().step(),
                         done.error().systemError());
  }
  begin_ += byteOrderMarkLength(std::string_view(block_ + begin_, end_ - begin_));
  return {};
}

ConfigResult<std::string_view> ConfigLineSource::readLine() {
  ConfigResult<LineStart> line = nextLine(false);
  if (!line) return line.error();
  return line.value().text;
}

ConfigResult<ConfigLineSource::LineStart> ConfigLineSource::readLineOrStart() { return nextLine(true); }

ConfigResult<ConfigLineSource::LineStart> ConfigLineSource::nextLine(bool inPart) {
  if (atEnd_) return LineStart{};
  std::size_t searched = 0;  // unread bytes already known to hold no line feed
  for (;;) {
    const char* from = block_ + begin_ + searched;
    if (const void* lineFeed = std::memchr(from, '\n', end_ - begin_ - searched)) {
      const std::size_t lineEnd = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - block_) + 1;
      const std::string_view line(block_ + begin_, lineEnd - begin_);
      begin_ = lineEnd;
      return LineStart{line};
    }
    if (fileExhausted_) {
      const std::string_view rest(block_ + begin_, end_ - begin_);
      begin_ = end_;
      atEnd_ = true;
      return LineStart{rest};
    }
    if (inPart && lifetime_ == LineLifetime::untilNextRead && begin_ == 0 && end_ == capacity_) {
      begin_ = end_;
      return LineStart{std::string_view(block_, end_), false};
    }
    searched = end_ - begin_;
    if (ConfigResult<void> done = fill(); !done) return done.error();
  }
}

ConfigResult<void> ConfigLineSource::passOverRestOfLine(const std::function<void(std::string_view)>& visit) {
  for (;;) {
    if (begin_ == end_) {
      if (fileExhausted_) {
        atEnd_ = true;
        return {};
      }
      if (ConfigResult<void> done = fill(); !done) return done;
      continue;
    }
    const char* from = block_ + begin_;
    if (const void* lineFeed = std::memchr(from, '\n', end_ - begin_)) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - from);
      visit(std::string_view(from, length));
      begin_ += length + 1;
      return {};
    }
    visit(std::string_view(from, end_ - begin_));
    begin_ = end_;
  }
}

std::size_t ConfigLineSource::lineNumberAt(std::size_t offset) const {
  const auto lineFeedsIn = [](const char* text, std::size_t size) {
    return static_cast<std::size_t>(std::count(text, text + size, '\n'));
  };
  // A text's lines are all in the one block from its start.
  if (descriptor_ < 0) return 1 + lineFeedsIn(block_, std::min(offset, end_));
  // A buffer of its own: a failure is reported even where memory has run out.
  std::array<char, std::size_t{16} * 1024> buffer{};
  std::size_t lineFeeds = 0;
  std::size_t counted = 0;
  const int error = readPieces(0, offset, buffer, [&](std::string_view piece, std::size_t) {
    lineFeeds += lineFeedsIn(piece.data(), piece.size());
    counted += piece.size();
  });
  // A file that another program changed meanwhile may no longer reach the line.
  return error != 0 || counted != offset ? 0 : 1 + lineFeeds;
}

ConfigResult<void> ConfigLineSource::readAt(std::size_t offset, char* out, std::size_t size) const {
  while (size > 0) {
    const ssize_t count = readSomeAt(descriptor_, out, size, offset);
    if (count < 0) return systemFailure(ConfigError::Step::load, "read", path_, errno);
    if (count == 0)
      return ConfigError("read " + path_ + ": the file ends before its bytes read earlier",
                         ConfigError::Kind::changedByAnotherProgram);
    out += count;
    offset += static_cast<std::size_t>(count);
    size -= static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace config_document
